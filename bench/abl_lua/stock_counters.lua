local stock, shipped, backorders, receipts, calls, audits, drained = 0, 0, 0, 0, 0, 0, 0
local function receive(q)
  stock = stock + q
  receipts = receipts + 1
  calls = calls + 1
end
local function ship(q)
  calls = calls + 1
  if q <= stock then
    stock = stock - q
    shipped = shipped + q
  else
    backorders = backorders + q - stock
    shipped = shipped + stock
    stock = 0
  end
end
local function audit()
  audits = audits + 1
  calls = calls + 1
  if stock > 400 then stock = stock - stock // 4 end
end
local function drain(limit)
  local result = 0
  while true do
    if stock < limit then break end
    ship(limit)
    result = result + 1
  end
  return result
end
for day = 1, 600000 do
  local item = (day * 7919) % 101
  if item < 45 then receive(item + 5) else ship(item % 37) end
  if day % 10 == 0 then audit() end
  if day % 1000 == 0 then drained = drained + drain(30) end
end
return stock + shipped * 3 + backorders * 7 + receipts + calls * 11 + audits + drained * 13
