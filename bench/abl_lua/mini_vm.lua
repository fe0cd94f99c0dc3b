local steps = 0
-- one instruction is four characters: the operation and a three-digit operand
local function exec(code, input)
  local pc, acc, cnt, keep = 0, input, 0, 0
  while true do
    local op = code:sub(pc * 4 + 1, pc * 4 + 1)
    local arg = tonumber(code:sub(pc * 4 + 2, pc * 4 + 4))
    pc = pc + 1
    steps = steps + 1
    if op == "L" then acc = arg
    elseif op == "A" then acc = acc + arg
    elseif op == "S" then acc = acc - arg
    elseif op == "M" then acc = acc * arg % 10007
    elseif op == "C" then cnt = arg
    elseif op == "D" then cnt = cnt - 1
    elseif op == "J" then if cnt > 0 then pc = arg end
    elseif op == "Z" then if acc % arg == 0 then pc = pc + 1 end
    elseif op == "K" then keep = keep + acc
    elseif op == "X" then acc = keep
    elseif op == "H" then break end
  end
  return acc
end
local code = "C020M003A011Z007K000S002D000J001X000A005H000"
local sum = 0
for run = 1, 4000 do
  sum = (sum + exec(code, run % 500)) % 1000000007
end
return sum + steps
