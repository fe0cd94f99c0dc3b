local function mix(a, b)
  return (a * 31 + b) % 1000003
end
local h = 0
for i = 1, 3000000 do h = mix(h, i) end
return h
