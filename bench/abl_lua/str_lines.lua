local total, lines, line = 0, 0, ""
for i = 1, 1000000 do
  line = line .. tostring(i % 10)
  if #line >= 50 then
    total = total + #line
    lines = lines + 1
    line = ""
  end
end
return total + lines
