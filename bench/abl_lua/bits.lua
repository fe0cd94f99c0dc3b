local h, x = 0, 0
for i = 1, 3000000 do
  h = (h * 33 + i) & 16777215
  x = x | (h & 255)
  if (h & 1) == 1 then x = x & 65535 end
end
return h + x
