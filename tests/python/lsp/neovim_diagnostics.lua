-- Opens a program in Neovim with the language server attached, waits for the
-- server's diagnostics and writes them out, one a line:
-- line, column, end line, end column (0-based, byte columns as Neovim keeps
-- them), severity, code and message. Paths and the server command come from
-- the environment: ORRERY_PROGRAM, ORRERY_OUT, ORRERY_SERVER (a JSON list).
local program = os.getenv("ORRERY_PROGRAM")
local out = os.getenv("ORRERY_OUT")
local command = vim.fn.json_decode(os.getenv("ORRERY_SERVER"))

local client = vim.lsp.start_client({
  name = "orrery-asm",
  cmd = command,
  root_dir = vim.fn.fnamemodify(program, ":h"),
})
vim.cmd("edit " .. vim.fn.fnameescape(program))
vim.lsp.buf_attach_client(0, client)

local arrived = vim.wait(30000, function() return #vim.diagnostic.get(0) > 0 end, 20)
local lines = {}
if not arrived then
  table.insert(lines, "no diagnostics arrived")
end
for _, found in ipairs(vim.diagnostic.get(0)) do
  local code = found.code or (found.user_data and found.user_data.lsp and found.user_data.lsp.code) or ""
  local message = found.message:gsub("\n.*", "")
  table.insert(lines, table.concat({found.lnum, found.col, found.end_lnum, found.end_col, found.severity,
                                    code, message}, "\t"))
end
vim.fn.writefile(lines, out)
vim.lsp.stop_client(client)
vim.cmd("qa!")
