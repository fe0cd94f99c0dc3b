local x = 0.0
for i = 1, 3000000 do x = x * 0.5 + i / 3 end
return x
