local function add(a, b) return a + b end
local p = 0
for i = 1, 1000000 do p = add(p, i) end
return p
