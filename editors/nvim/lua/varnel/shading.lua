-- Draws lock scopes in a buffer: the lines where a lock is held are shaded, and the sign column
-- marks the line that takes each lock and the line through which it is held. Both are extmarks,
-- so they move with the text while an edit waits for its fresh answer.
local M = {}

M.namespace = vim.api.nvim_create_namespace('varnel_lock_scopes')
local sign_namespace = vim.api.nvim_create_namespace('varnel_lock_signs')
-- bufnr -> { [extmark id] = sign text }: Neovim 0.7 does not report a mark's sign text.
local sign_texts = {}

-- The highlight groups, defined as defaults so that a colour scheme or the user can restyle
-- them: the shading borrows the cursor line's subtle background.
function M.define_highlights()
  vim.cmd([[
    highlight default link VarnelLockHeld CursorLine
    highlight default link VarnelLockSign Special
    highlight default link VarnelUnlockSign Comment
  ]])
end

function M.clear(bufnr)
  sign_texts[bufnr] = nil
  if vim.api.nvim_buf_is_valid(bufnr) then
    vim.api.nvim_buf_clear_namespace(bufnr, M.namespace, 0, -1)
    vim.api.nvim_buf_clear_namespace(bufnr, sign_namespace, 0, -1)
  end
end

local function place_sign(bufnr, row, text, group)
  local id = vim.api.nvim_buf_set_extmark(bufnr, sign_namespace, row, 0,
    { sign_text = text, sign_hl_group = group, priority = 10 })
  sign_texts[bufnr][id] = text
end

-- `scopes` as the server's varnel/lockScopes lists them: 1-based startLine and endLine in the
-- buffer's own lines; lock_sign or release_sign false leaves out that sign of a scope. `signs`
-- is the table of sign texts (lock, rlock, release), or false.
function M.draw(bufnr, scopes, signs)
  M.clear(bufnr)
  sign_texts[bufnr] = {}
  local last_row = vim.api.nvim_buf_line_count(bufnr) - 1
  local function clamp(row)
    return math.max(0, math.min(row, last_row))
  end
  for _, scope in ipairs(scopes) do
    local first = clamp(scope.startLine - 1)
    local last = clamp(math.max(scope.endLine, scope.startLine) - 1)
    -- One mark from the first line's start to the start of the line after the last, drawn to
    -- the window's edge: whole lines, however long.
    local shade = { hl_group = 'VarnelLockHeld', hl_eol = true, priority = 10 }
    if last < last_row then
      shade.end_row, shade.end_col = last + 1, 0
    else
      shade.end_row, shade.end_col = last, #vim.api.nvim_buf_get_lines(bufnr, last, last + 1, true)[1]
    end
    vim.api.nvim_buf_set_extmark(bufnr, M.namespace, first, 0, shade)
    if signs then
      if scope.lock_sign ~= false then
        place_sign(bufnr, first, scope.lockType == 'RLock' and signs.rlock or signs.lock, 'VarnelLockSign')
      end
      if last ~= first and scope.release_sign ~= false then
        place_sign(bufnr, last, signs.release, 'VarnelUnlockSign')
      end
    end
  end
end

-- The 1-based lines shaded in the buffer now, sorted: what a test or a status line can ask.
function M.shaded_lines(bufnr)
  local lines = {}
  local marks = vim.api.nvim_buf_get_extmarks(bufnr, M.namespace, 0, -1, { details = true })
  for _, mark in ipairs(marks) do
    local row, details = mark[2], mark[4]
    if details.hl_group == 'VarnelLockHeld' then
      local last = details.end_row or row
      if details.end_row and details.end_col == 0 and last > row then last = last - 1 end
      for line = row + 1, last + 1 do lines[line] = true end
    end
  end
  local sorted = vim.tbl_keys(lines)
  table.sort(sorted)
  return sorted
end

-- The signs shown in the buffer now: { [1-based line] = text }.
function M.signs(bufnr)
  local signs = {}
  for id, text in pairs(sign_texts[bufnr] or {}) do
    local row = vim.api.nvim_buf_get_extmark_by_id(bufnr, sign_namespace, id, {})[1]
    if row then signs[row + 1] = text end
  end
  return signs
end

return M
