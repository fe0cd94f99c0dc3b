local total, failed, chars, recovered, innerOpen, innerClosed, outerClosed = 0, 0, 0, 0, 0, 0, 0
local function innerBody(x)
  if x % 13 == 0 then error("inner " .. tostring(x), 0) end
  return x * 2
end
local function inner(x)
  innerOpen = innerOpen + 1
  local ok, r = pcall(innerBody, x)
  innerClosed = innerClosed + 1
  if not ok then error(r, 0) end
  return r
end
local function outerBody(x)
  local ok, r = pcall(function() return inner(x) + inner(x + 5) end)
  if ok then return r end
  recovered = recovered + 1
  if x % 3 == 0 then error("outer " .. r, 0) end
  return -1
end
local function outer(x)
  local ok, r = pcall(outerBody, x)
  outerClosed = outerClosed + 1
  if not ok then error(r, 0) end
  return r
end
for i = 1, 150000 do
  local ok, r = pcall(outer, i)
  if ok then total = total + r
  else
    failed = failed + 1
    chars = chars + #r
  end
end
return total + failed * 7 + chars + recovered * 11 + innerOpen - innerClosed + outerClosed * 3
