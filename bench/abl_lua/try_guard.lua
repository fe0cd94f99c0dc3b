local closed, failed = 0, 0
local function share(total, parts)
  local q = 0
  local ok = pcall(function()
    local ok2, err = pcall(function()
      if parts == 0 then error("no parts", 0) end
      q = total // parts
    end)
    closed = closed + 1
    if not ok2 then error(err, 0) end
  end)
  if not ok then
    failed = failed + 1
    q = -1
  end
  return q
end
local sum = 0
for i = 1, 500000 do sum = sum + share(i, i % 16) end
return sum + closed + failed * 7
