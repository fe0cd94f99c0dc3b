local function grade(score)
  local d = score // 10
  if d == 10 or d == 9 then return 5
  elseif d == 8 then return 4
  elseif d == 7 then return 3
  elseif d == 6 or d == 5 then return 2
  else return 1 end
end
local total, passed = 0, 0
for i = 1, 1000000 do
  local score = (i * 7 + i // 3) % 101
  total = total + grade(score)
  if grade(score) > 2 then passed = passed + 1 end
end
return total * 10 + passed
