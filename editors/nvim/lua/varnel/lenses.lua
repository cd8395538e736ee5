-- Draws the server's code lenses at the end of their lines in a highlight group of their own,
-- VarnelCodeLens (linked to Comment), so that a lens never reads as the code before it: Neovim's
-- own lens display uses LspCodeLens, which many colour schemes leave unstyled. The lenses are
-- also handed to vim.lsp.codelens, so that vim.lsp.codelens.get() and .run() know them.
local M = {}

M.namespace = vim.api.nvim_create_namespace('varnel_code_lenses')

function M.define_highlights()
  vim.cmd('highlight default link VarnelCodeLens Comment')
end

function M.clear(bufnr)
  if vim.api.nvim_buf_is_valid(bufnr) then
    vim.api.nvim_buf_clear_namespace(bufnr, M.namespace, 0, -1)
  end
end

-- `lenses` as the server answers textDocument/codeLens (each with its command).
function M.show(bufnr, client_id, lenses)
  if vim.lsp.codelens.save then vim.lsp.codelens.save(lenses, bufnr, client_id) end
  M.clear(bufnr)
  local by_row = {}
  local rows = {}
  local last_row = vim.api.nvim_buf_line_count(bufnr) - 1
  for _, lens in ipairs(lenses) do
    local row = math.min(lens.range.start.line, last_row)
    if not by_row[row] then
      by_row[row] = {}
      table.insert(rows, row)
    end
    table.insert(by_row[row], lens.command and lens.command.title or '')
  end
  for _, row in ipairs(rows) do
    vim.api.nvim_buf_set_extmark(bufnr, M.namespace, row, 0, {
      virt_text = { { table.concat(by_row[row], ' | '), 'VarnelCodeLens' } },
      hl_mode = 'combine',
    })
  end
end

-- What a buffer shows: { { line = 1-based line, text = ..., hl_group = ... } }, by line.
function M.shown(bufnr)
  local shown = {}
  local marks = vim.api.nvim_buf_get_extmarks(bufnr, M.namespace, 0, -1, { details = true })
  for _, mark in ipairs(marks) do
    local chunk = mark[4].virt_text and mark[4].virt_text[1]
    if chunk then table.insert(shown, { line = mark[2] + 1, text = chunk[1], hl_group = chunk[2] }) end
  end
  table.sort(shown, function(a, b) return a.line < b.line end)
  return shown
end

return M
