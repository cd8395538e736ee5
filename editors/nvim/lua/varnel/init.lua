-- varnel for Neovim: where a lock is held in Go code, shown as you edit. The plugin starts
-- varnel-go-lsp for Go buffers through Neovim's own LSP client, asks it where each lock of a
-- buffer is held along the paths of its function (varnel/heldRegions; varnel/lockScopes with
-- regions = 'pairing') after each burst of edits, and shades those lines; the server's code
-- lenses say what is held and until where, and its diagnostics name the locks left held. Works on Neovim 0.7 and later.
local shading = require('varnel.shading')
local lenses = require('varnel.lenses')

local M = {}

local defaults = {
  cmd = { 'varnel-go-lsp' },
  filetypes = { 'go' },
  -- Milliseconds of quiet after an edit before the scopes are asked for again.
  debounce_ms = 150,
  shading = true,
  -- Sign column texts (one or two cells each); false for no signs.
  signs = { lock = 'L', rlock = 'R', release = 'U' },
  code_lens = true,
  -- 'flow': the lines where each lock is held along its function's paths; 'pairing': the
  -- daemon's pairing of each release with the latest acquisition before it in the text.
  regions = 'flow',
}

-- Module state: one session per Neovim instance, created by setup().
local config = vim.deepcopy(defaults)
local enabled = true
-- bufnr -> { timer = the debounce timer, asked_tick = changedtick of the last request,
--           retries = stale answers in a row }
local buffers = {}
local uv = vim.uv or vim.loop

local function request(client, method, params, handler, bufnr)
  if vim.fn.has('nvim-0.11') == 1 then
    return client:request(method, params, handler, bufnr)
  end
  return client.request(method, params, handler, bufnr)
end

local function varnel_client(bufnr)
  if vim.lsp.get_clients then -- Neovim 0.10 and later
    return vim.lsp.get_clients({ bufnr = bufnr, name = 'varnel' })[1]
  end
  for _, client in ipairs(vim.lsp.get_active_clients()) do
    if client.name == 'varnel' and vim.lsp.buf_is_attached(bufnr, client.id) then return client end
  end
  return nil
end

-- The flow-following regions as shading.draw takes scopes: each held range of each region, the
-- lock's sign on the first range and the release's on the end of the last.
local function held_scopes(regions)
  local scopes = {}
  for _, region in ipairs(regions) do
    for i, range in ipairs(region.held) do
      table.insert(scopes, {
        startLine = range.startLine, endLine = range.endLine, lockType = region.lockType,
        lock_sign = i == 1, release_sign = i == #region.held,
      })
    end
  end
  return scopes
end

-- Asks the server for the buffer's code lenses and draws them (lenses.lua says why the plugin
-- draws them itself).
local function refresh_lenses(bufnr)
  local client = varnel_client(bufnr)
  if not config.code_lens or not client then return end
  local params = { textDocument = { uri = vim.uri_from_bufnr(bufnr) } }
  request(client, 'textDocument/codeLens', params, function(err, result)
    if err or not vim.api.nvim_buf_is_valid(bufnr) or not buffers[bufnr] then return end
    lenses.show(bufnr, client.id, result or {})
  end, bufnr)
end

-- Asks the server for the buffer's scopes and draws them. An answer for text that has changed
-- since (the edit raced the request) is drawn too, and asked for again.
local function refresh(bufnr)
  local state = buffers[bufnr]
  local client = varnel_client(bufnr)
  if not state or not client then return end
  state.asked_tick = vim.api.nvim_buf_get_changedtick(bufnr)
  local params = { textDocument = { uri = vim.uri_from_bufnr(bufnr) } }
  local pairing = config.regions == 'pairing'
  request(client, pairing and 'varnel/lockScopes' or 'varnel/heldRegions', params, function(err, result)
    if not vim.api.nvim_buf_is_valid(bufnr) or not buffers[bufnr] then return end
    if err then
      vim.notify('varnel: ' .. (err.message or vim.inspect(err)), vim.log.levels.WARN)
      return
    end
    if enabled and config.shading then
      shading.draw(bufnr, pairing and result.scopes or held_scopes(result.regions), config.signs)
    end
    -- Stale: the buffer changed after the request went out, or the server had not yet seen
    -- the version the client sent last. A few retries at most, whatever a client reports.
    local versions = vim.lsp.util.buf_versions
    local stale = vim.api.nvim_buf_get_changedtick(bufnr) ~= state.asked_tick
      or (versions and versions[bufnr] and result.version ~= versions[bufnr])
    if stale and state.retries < 3 then
      state.retries = state.retries + 1
      M.schedule_refresh(bufnr)
    else
      state.retries = 0
      refresh_lenses(bufnr)
    end
  end, bufnr)
end

-- Refreshes once the buffer has been quiet for debounce_ms: a burst of edits asks once.
function M.schedule_refresh(bufnr)
  local state = buffers[bufnr]
  if not state then return end
  state.timer:stop()
  state.timer:start(config.debounce_ms, 0, vim.schedule_wrap(function()
    if vim.api.nvim_buf_is_valid(bufnr) then refresh(bufnr) end
  end))
end

local function detach(bufnr)
  local state = buffers[bufnr]
  if not state then return end
  buffers[bufnr] = nil
  state.timer:stop()
  state.timer:close()
  shading.clear(bufnr)
  lenses.clear(bufnr)
end

local function on_attach(_, bufnr)
  if buffers[bufnr] then return end
  buffers[bufnr] = { timer = uv.new_timer(), asked_tick = -1, retries = 0 }
  -- Every change, in any mode and from any source (typing, an undo, a plugin, the API).
  vim.api.nvim_buf_attach(bufnr, false, {
    on_lines = function()
      if not buffers[bufnr] then return true end -- detached: stop listening
      M.schedule_refresh(bufnr)
    end,
  })
  local group = vim.api.nvim_create_augroup('varnel_buffer_' .. bufnr, { clear = true })
  vim.api.nvim_create_autocmd('BufEnter', {
    group = group,
    buffer = bufnr,
    callback = function() refresh_lenses(bufnr) end,
  })
  vim.api.nvim_create_autocmd({ 'BufUnload', 'BufWipeout' }, {
    group = group,
    buffer = bufnr,
    callback = function()
      detach(bufnr)
      pcall(vim.api.nvim_del_augroup_by_id, group)
    end,
  })
  refresh(bufnr)
end

local function client_config()
  return {
    name = 'varnel',
    cmd = config.cmd,
    root_dir = vim.fn.getcwd(),
    init_options = { lockRegions = config.regions == 'pairing' and 'pairing' or 'flow' },
    on_attach = on_attach,
    -- The lenses carry this command so that every client draws them; running one (for
    -- example with vim.lsp.codelens.run()) repeats what it says.
    commands = {
      ['varnel.showScope'] = function(command)
        vim.api.nvim_echo({ { command.title } }, false, {})
      end,
    },
  }
end

local client_id -- Neovim 0.7: one client, started on the first Go buffer

-- Attaches the server to a buffer, starting it the first time.
local function attach(bufnr)
  if vim.lsp.start then
    vim.lsp.start(client_config(), { bufnr = bufnr })
    return
  end
  if not client_id or vim.lsp.client_is_stopped(client_id) then
    client_id = vim.lsp.start_client(client_config())
    if not client_id then
      vim.notify('varnel: could not start ' .. table.concat(config.cmd, ' '), vim.log.levels.ERROR)
      return
    end
  end
  vim.lsp.buf_attach_client(bufnr, client_id)
end

-- Turns the shading on and off (all buffers); the code lenses stay.
function M.toggle()
  enabled = not enabled
  for bufnr in pairs(buffers) do
    if enabled then
      refresh(bufnr)
    else
      shading.clear(bufnr)
    end
  end
end

function M.is_enabled()
  return enabled
end

-- What a buffer shows now: the shaded lines (1-based, sorted) and the signs ({ [line] = text }).
M.shaded_lines = shading.shaded_lines
M.signs = shading.signs
-- The code lenses drawn now: { { line = 1-based line, text = ..., hl_group = ... } }.
M.lenses = lenses.shown

-- setup{ cmd = {...}, filetypes = {...}, debounce_ms = N, shading = bool, signs = {...}|false,
-- code_lens = bool, regions = 'flow'|'pairing' }: every key optional.
function M.setup(options)
  config = vim.tbl_deep_extend('force', vim.deepcopy(defaults), options or {})
  if options and options.signs == false then config.signs = false end
  local function define_highlights()
    shading.define_highlights()
    lenses.define_highlights()
  end
  define_highlights()
  local group = vim.api.nvim_create_augroup('varnel', { clear = true })
  vim.api.nvim_create_autocmd('ColorScheme', { group = group, callback = define_highlights })
  vim.api.nvim_create_autocmd('FileType', {
    group = group,
    pattern = config.filetypes,
    callback = function(args) attach(args.buf) end,
  })
  vim.api.nvim_create_user_command('VarnelToggle', M.toggle, { desc = 'Shade the lines where a lock is held, or stop' })
  -- Buffers already open when setup runs.
  for _, bufnr in ipairs(vim.api.nvim_list_bufs()) do
    if vim.api.nvim_buf_is_loaded(bufnr) and vim.tbl_contains(config.filetypes, vim.bo[bufnr].filetype) then
      attach(bufnr)
    end
  end
end

return M
