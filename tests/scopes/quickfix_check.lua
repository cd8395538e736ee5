-- Run by quickfix_nvim_test inside `nvim --headless --clean`: loads QUICKFIX_FILE with
-- :cgetfile and the default 'errorformat', checks each entry against its line of the file,
-- and quits with status 0, or 1 after listing what is wrong.
local file = os.getenv('QUICKFIX_FILE')
local kind = os.getenv('QUICKFIX_KIND')  -- 'scopes' or 'errors'
local failures = {}
local function fail(message)
  table.insert(failures, message)
end

local lines = vim.fn.readfile(file)
vim.cmd('cgetfile ' .. vim.fn.fnameescape(file))
local entries = vim.fn.getqflist()
if #entries ~= #lines then
  fail(string.format('%d lines but %d quickfix entries', #lines, #entries))
end

local sources = {}  -- each file's lines, read once
for i, entry in ipairs(entries) do
  local line = lines[i] or ''
  local path, lnum, rest = line:match('^(.-):(%d+):(.*)$')
  local where = string.format('entry %d (%s)', i, line)
  if entry.valid ~= 1 then
    fail(where .. ': not valid')
  elseif path == nil then
    fail(where .. ': not PATH:LINE:')
  else
    local name = vim.fn.bufname(entry.bufnr)
    if vim.fn.fnamemodify(name, ':p') ~= vim.fn.fnamemodify(path, ':p') then
      fail(where .. ': file ' .. name)
    end
    if entry.lnum ~= tonumber(lnum) then
      fail(where .. ': line ' .. entry.lnum)
    end
    sources[path] = sources[path] or vim.fn.readfile(path)
    local text = sources[path][entry.lnum] or ''
    if kind == 'scopes' then
      -- A scope starts at the call that takes the lock.
      if entry.col ~= 0 then fail(where .. ': column ' .. entry.col) end
      if not text:find('Lock()', 1, true) then
        fail(where .. ': line ' .. entry.lnum .. ' is "' .. text .. '"')
      end
    else
      local col = rest:match('^(%d+):')
      if col == nil or entry.col ~= tonumber(col) then
        fail(where .. ': column ' .. entry.col)
      end
    end
  end
end

if #failures > 0 then
  for _, message in ipairs(failures) do io.stderr:write(message .. '\n') end
  vim.cmd('cquit 1')
end
vim.cmd('quitall!')
