local ok, failed, cleanups = 0, 0, 0
local function reserve(item, stock)
  if item % 17 == 0 then error("out of stock", 0) end
  return stock - item % 5
end
local function process(n)
  local stock = 10000000
  for k = 1, n do
    local good, r = pcall(reserve, k, stock)
    cleanups = cleanups + 1
    if good then
      stock = r
      ok = ok + 1
    else
      failed = failed + 1
    end
  end
  return stock
end
return process(500000) + ok + failed * 3 + cleanups * 7
