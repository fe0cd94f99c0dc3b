local line = "12,345,6,7890,11,23,4,56,789,10,111,2"
local sum, fields = 0, 0
for r = 1, 40000 do
  local rest = line .. ","
  local at = string.find(rest, ",", 1, true)
  while at do
    local field = rest:sub(1, at - 1)
    sum = sum + tonumber(field)
    fields = fields + 1
    rest = rest:sub(at + 1)
    at = string.find(rest, ",", 1, true)
  end
end
return sum + fields
