local n, f = 0, 0
local function step(x)
  local ok, r = pcall(function() return x % 13 end)
  f = f + 1
  if not ok then error(r, 0) end
  return r
end
for i = 1, 1000000 do
  local ok, err = pcall(function() n = n + step(i) end)
  f = f + 2
  if not ok then error(err, 0) end
end
return n + f
