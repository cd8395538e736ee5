-- The Neovim plugin in the real editor: run headless by tests/editors/nvim/run (a ctest) as
--   nvim --headless --clean -c 'luafile plugin_test.lua'
-- with VARNEL_SOURCE_DIR (the project), VARNEL_LSP (the built server) and VARNEL_WORK (an empty
-- folder). It opens a Go file with locks, waits for the shading, checks the shaded lines, the
-- signs and the code lenses against the file's scopes (the lenses drawn in their own highlight
-- group), edits the buffer as a user would (lines inserted above a scope, a release deleted, one
-- character typed) and checks that the shading follows; then opens real lock bugs, one per kind
-- of lock finding, and checks each shows as a diagnostic; then applies a quick fix through
-- vim.lsp.buf.code_action and checks the buffer's text and that the diagnostic goes. Any error
-- from Neovim, the plugin or the server fails it. Exit status 0 on success.
local source_dir = assert(os.getenv('VARNEL_SOURCE_DIR'), 'VARNEL_SOURCE_DIR not set')
local server = assert(os.getenv('VARNEL_LSP'), 'VARNEL_LSP not set')
local work = assert(os.getenv('VARNEL_WORK'), 'VARNEL_WORK not set')

local failures = {}
local function fail(message)
  table.insert(failures, message)
end

local function finish()
  if #failures > 0 then
    io.stderr:write('FAILED\n' .. table.concat(failures, '\n') .. '\n')
    vim.cmd('cquit 1')
  else
    io.stdout:write('plugin test passed\n')
    vim.cmd('qall!')
  end
end

-- A hung editor or server must not hang the suite.
vim.defer_fn(function()
  fail('timed out')
  finish()
end, 60000)

-- Every error the editor or the server reports is a failure.
local notify = vim.notify
vim.notify = function(message, level, ...)
  if level and level >= vim.log.levels.WARN then fail('notified: ' .. tostring(message)) end
  return notify(message, level, ...)
end
for _, method in ipairs({ 'window/showMessage', 'window/logMessage' }) do
  vim.lsp.handlers[method] = function(_, result)
    if result and result.type == 1 then fail(method .. ': ' .. result.message) end
  end
end

local function equal(got, want)
  return vim.inspect(got) == vim.inspect(want)
end

local function range(first, last)
  local lines = {}
  for line = first, last do table.insert(lines, line) end
  return lines
end

local function join(...)
  local all = {}
  for _, part in ipairs({ ... }) do vim.list_extend(all, part) end
  return all
end

local function run()
  vim.opt.runtimepath:prepend(source_dir .. '/editors/nvim')
  vim.cmd('filetype on')
  local varnel = require('varnel')
  -- The server's standard error goes to a file, checked at the end.
  local server_log = work .. '/server-stderr.txt'
  varnel.setup({ cmd = { 'sh', '-c', 'exec "$0" 2>>"$1"', server, server_log }, debounce_ms = 50 })

  local file = work .. '/locks.go'
  vim.fn.writefile(vim.fn.readfile(source_dir .. '/tests/editors/nvim/locks.go'), file)
  vim.cmd('edit ' .. vim.fn.fnameescape(file))
  local bufnr = vim.api.nvim_get_current_buf()

  local function wait_for_shading(want, what)
    local ok = vim.wait(10000, function()
      return equal(varnel.shaded_lines(bufnr), want)
    end, 20)
    if not ok then
      fail(what .. ': shaded ' .. vim.inspect(varnel.shaded_lines(bufnr)) .. ', want ' .. vim.inspect(want))
    end
    return ok
  end

  -- The scopes of locks.go: c.mu RLock 13-16 (deferred), c.mu Lock 20-22, c.hits Lock 23-25,
  -- c.mu RLock 30-34 (in a function literal).
  if not wait_for_shading(join(range(13, 16), range(20, 25), range(30, 34)), 'on open') then return end

  -- Signs: the acquiring line by lock type, the line through which it is held.
  local signs = varnel.signs(bufnr)
  local want_signs = { [13] = 'R', [16] = 'U', [20] = 'L', [22] = 'U', [23] = 'L', [25] = 'U', [30] = 'R', [34] = 'U' }
  if not equal(signs, want_signs) then fail('signs ' .. vim.inspect(signs)) end

  -- Code lenses: one per scope on its start line, naming the receiver, the lock and the end.
  local function check_lenses(want_lenses, what)
    local function matches()
      local lenses = vim.lsp.codelens.get(bufnr)
      if #lenses ~= #want_lenses then return false end
      table.sort(lenses, function(a, b) return a.range.start.line < b.range.start.line end)
      for i, want in ipairs(want_lenses) do
        local lens = lenses[i]
        local title = lens.command and lens.command.title or ''
        if lens.range.start.line ~= want[1] - 1 then return false end
        for j = 2, 4 do
          if not title:find(want[j], 1, true) then return false end
        end
      end
      return true
    end
    if not vim.wait(10000, matches, 20) then
      fail(what .. ': code lenses ' .. vim.inspect(vim.lsp.codelens.get(bufnr)))
    end
  end
  check_lenses({
    { 13, 'c.mu', 'RLock', '16' }, { 20, 'c.mu', 'Lock', '22' },
    { 23, 'c.hits', 'Lock', '25' }, { 30, 'c.mu', 'RLock', '34' },
  }, 'on open')
  -- The lenses are drawn by the plugin at the end of their lines, in VarnelCodeLens, which is
  -- linked to Comment by default: never in the code's own colours.
  local drawn = varnel.lenses(bufnr)
  local want_drawn = {
    { line = 13, text = 'c.mu RLock held through line 16 (deferred)', hl_group = 'VarnelCodeLens' },
    { line = 20, text = 'c.mu Lock held through line 22', hl_group = 'VarnelCodeLens' },
    { line = 23, text = 'c.hits Lock held through line 25', hl_group = 'VarnelCodeLens' },
    { line = 30, text = 'c.mu RLock held through line 34', hl_group = 'VarnelCodeLens' },
  }
  if not equal(drawn, want_drawn) then fail('lenses drawn ' .. vim.inspect(drawn)) end
  local lens_hl = vim.fn.synIDattr(vim.fn.synIDtrans(vim.fn.hlID('VarnelCodeLens')), 'name')
  if lens_hl ~= 'Comment' then fail('VarnelCodeLens shows as ' .. lens_hl .. ', not Comment') end
  -- Only the plugin draws them: Neovim's own lens display (LspCodeLens) is not used.
  for name, namespace in pairs(vim.api.nvim_get_namespaces()) do
    if name:find('codelens', 1, true) then
      local marks = vim.api.nvim_buf_get_extmarks(bufnr, namespace, 0, -1, {})
      if #marks > 0 then fail('lenses drawn twice, also in ' .. name) end
    end
  end
  -- A colour scheme that clears the highlights keeps the link.
  vim.cmd('colorscheme default')
  lens_hl = vim.fn.synIDattr(vim.fn.synIDtrans(vim.fn.hlID('VarnelCodeLens')), 'name')
  if lens_hl ~= 'Comment' then fail('after :colorscheme, VarnelCodeLens shows as ' .. lens_hl) end

  -- Running a lens runs its command without an error.
  vim.api.nvim_win_set_cursor(0, { 13, 0 })
  vim.lsp.codelens.run()

  -- Two lines inserted above Put: its scopes and the literal's move down by two.
  vim.api.nvim_buf_set_lines(bufnr, 18, 18, true, { '// Put stores v under key.', '//' })
  if not wait_for_shading(join(range(13, 16), range(22, 27), range(32, 36)), 'after inserting lines') then return end
  check_lenses({
    { 13, 'c.mu', 'RLock', '16' }, { 22, 'c.mu', 'Lock', '24' },
    { 25, 'c.hits', 'Lock', '27' }, { 32, 'c.mu', 'RLock', '36' },
  }, 'after inserting lines')

  -- The release of c.hits deleted: that lock is held to the end of Put (the line before its
  -- closing brace).
  local release = vim.api.nvim_buf_get_lines(bufnr, 26, 27, true)[1]
  if not release:find('c.hits.Unlock', 1, true) then fail('line 27 is ' .. release) end
  vim.api.nvim_buf_set_lines(bufnr, 26, 27, true, {})
  if not wait_for_shading(join(range(13, 16), range(22, 26), range(31, 35)), 'after deleting a release') then return end

  -- One character typed: a receiver renamed so that the release no longer matches, and c.mu is
  -- held to the end of Put.
  local unlock = vim.api.nvim_buf_get_lines(bufnr, 23, 24, true)[1]
  if not unlock:find('c.mu.Unlock', 1, true) then fail('line 24 is ' .. unlock) end
  vim.api.nvim_buf_set_text(bufnr, 23, 1, 23, 1, { 'x' })
  if not wait_for_shading(join(range(13, 16), range(22, 26), range(31, 35)), 'after typing a character') then return end
  -- The shading is the same (c.hits held to the end already covers it): the lens of c.mu says
  -- it is now held to the end of Put too.
  check_lenses({
    { 13, 'c.mu', 'RLock', '16' }, { 22, 'c.mu', 'Lock', '26' },
    { 25, 'c.hits', 'Lock', '26' }, { 31, 'c.mu', 'RLock', '35' },
  }, 'after typing a character')

  -- :VarnelToggle hides the shading and brings it back.
  vim.cmd('VarnelToggle')
  if #varnel.shaded_lines(bufnr) ~= 0 then fail('shading after :VarnelToggle') end
  vim.cmd('VarnelToggle')
  wait_for_shading(join(range(13, 16), range(22, 26), range(31, 35)), 'after :VarnelToggle twice')

  -- One lock finding of each kind, in real fixed bugs (tests/package/real_bugs, copied with
  -- their packages' other files): a Warning diagnostic from varnel on the buggy line, its code
  -- the kind. The reentrant call's related information points at the callee's Lock.
  local findings = {
    { 'reentrant-call', 'reentrant-call/pulseha-enter-maintenance', 'member.go', 27 },
    { 'double-lock', 'reentrant-call/hive-pluk-event', 'watcher.go', 35 },
    { 'recursive-rlock', 'recursive-rlock/hystrix-errorpercent', 'metrics.go', 52 },
    { 'lock-order', 'lock-order/sequins-watcher', 'watcher.go', 42 },
    { 'bad-release', 'bad-release/caduceus-deadlist', 'senderwrapper.go', 27 },
    { 'deferred-lock', 'defer-lock/seed-mustinit', 'init.go', 42 },
    { 'leak', 'leak/oak-lifecycle', 'lifecycle.go', 17 },
  }
  for _, finding in ipairs(findings) do
    local kind, fixture, name, line = unpack(finding)
    local folder = work .. '/' .. fixture
    vim.fn.mkdir(folder, 'p')
    for _, path in ipairs(vim.fn.glob(source_dir .. '/tests/package/real_bugs/' .. fixture .. '/*.go', false, true)) do
      vim.fn.writefile(vim.fn.readfile(path, 'b'), folder .. '/' .. vim.fn.fnamemodify(path, ':t'), 'b')
    end
    vim.cmd('edit ' .. vim.fn.fnameescape(folder .. '/' .. name))
    local buffer = vim.api.nvim_get_current_buf()
    local found
    local function shown()
      for _, diagnostic in ipairs(vim.diagnostic.get(buffer)) do
        if diagnostic.code == kind and diagnostic.lnum == line - 1 then
          found = diagnostic
          return true
        end
      end
      return false
    end
    if not vim.wait(10000, shown, 20) then
      fail(kind .. ': no diagnostic on line ' .. line .. ' of ' .. fixture .. '/' .. name .. ': '
        .. vim.inspect(vim.diagnostic.get(buffer)))
    else
      if found.source ~= 'varnel' then fail(kind .. ': source ' .. tostring(found.source)) end
      if found.severity ~= vim.diagnostic.severity.WARN then fail(kind .. ': severity ' .. tostring(found.severity)) end
      if kind == 'reentrant-call' then
        local related = found.user_data and found.user_data.lsp and found.user_data.lsp.relatedInformation or {}
        local callee = related[1] and related[1].location
        if not callee or callee.range.start.line ~= 15 or not callee.uri:find('member.go', 1, true) then
          fail('reentrant-call: related information ' .. vim.inspect(related))
        end
      end
    end
  end

  -- A quick fix through vim.lsp.buf.code_action, as a user applies one: Take leaks b.mu at two
  -- returns; of the four actions (one per return, one for both, the release deferred), the
  -- preferred one releases it before both. The buffer then holds the fixed text, and the diagnostic goes.
  local take = {
    'package fix', '', 'import "sync"', '', 'type Box struct {', '\tmu sync.Mutex', '\tn  int', '}', '',
    'func (b *Box) Take(a, c bool) bool {', '\tb.mu.Lock()',
    '\tif a {', '\t\treturn false', '\t}', '\tif c {', '\t\treturn false', '\t}',
    '\tb.n++', '\tb.mu.Unlock()', '\treturn true', '}',
  }
  local fixed = vim.list_slice(take, 1, 12)
  vim.list_extend(fixed, { '\t\tb.mu.Unlock()', '\t\treturn false', '\t}', '\tif c {', '\t\tb.mu.Unlock()' })
  vim.list_extend(fixed, vim.list_slice(take, 16, #take))
  vim.fn.mkdir(work .. '/fix', 'p')
  vim.fn.writefile(take, work .. '/fix/take.go')
  vim.cmd('edit ' .. vim.fn.fnameescape(work .. '/fix/take.go'))
  local fix_buffer = vim.api.nvim_get_current_buf()
  local function leak_line()
    for _, diagnostic in ipairs(vim.diagnostic.get(fix_buffer)) do
      if diagnostic.code == 'leak' then return diagnostic.lnum end
    end
  end
  if not vim.wait(10000, function() return leak_line() ~= nil end, 20) then
    fail('quick fix: no leak diagnostic in take.go: ' .. vim.inspect(vim.diagnostic.get(fix_buffer)))
  else
    vim.api.nvim_win_set_cursor(0, { leak_line() + 1, 0 })
    -- The menu of actions answered as a user would: the preferred one. (Neovim 0.8 and later
    -- pick it through the filter and apply it without asking.)
    local offered = {}
    local select = vim.ui.select
    vim.ui.select = function(items, _, on_choice)
      local chosen
      for _, item in ipairs(items) do
        local action = item.action or item[2]
        table.insert(offered, action.title)
        if action.isPreferred then chosen = item end
      end
      on_choice(chosen)
    end
    if vim.fn.has('nvim-0.8') == 1 then
      vim.lsp.buf.code_action({
        apply = true,
        filter = function(action) return action.isPreferred end,
        context = { only = { 'quickfix' } },
      })
    else
      vim.lsp.buf.code_action({ only = { 'quickfix' } })
    end
    local function text() return vim.api.nvim_buf_get_lines(fix_buffer, 0, -1, true) end
    if not vim.wait(10000, function() return equal(text(), fixed) end, 20) then
      fail('quick fix: the buffer holds ' .. vim.inspect(text()) .. ', offered ' .. vim.inspect(offered))
    elseif not vim.wait(10000, function() return leak_line() == nil end, 20) then
      fail('quick fix: the leak is still shown: ' .. vim.inspect(vim.diagnostic.get(fix_buffer)))
    end
    if vim.fn.has('nvim-0.8') == 0 and #offered ~= 4 then
      fail('quick fix: offered ' .. vim.inspect(offered) .. ', want four actions')
    end
    vim.ui.select = select
  end

  if vim.v.errmsg ~= '' then fail('error message: ' .. vim.v.errmsg) end

  -- The server stops cleanly, having written no error.
  local active = vim.lsp.get_clients or vim.lsp.get_active_clients
  for _, client in ipairs(active()) do client.stop() end
  vim.wait(5000, function() return #active() == 0 end, 20)
  local stderr = vim.fn.filereadable(server_log) == 1 and vim.fn.readfile(server_log) or {}
  for _, line in ipairs(stderr) do
    if line:lower():find('error', 1, true) then fail('server: ' .. line) end
  end
end

local ok, err = xpcall(run, debug.traceback)
if not ok then fail(err) end
finish()
