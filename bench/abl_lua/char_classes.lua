local text = "Order 1274: 12 boxes, 3 crates; paid 450.75 on 2024-03-05 (ref A-77)"
local n = #text
local letters, digits, spaces, other = 0, 0, 0, 0
for r = 1, 8000 do
  for k = 1, n do
    local c = text:sub(k, k)
    if c >= "0" and c <= "9" then digits = digits + 1
    elseif c == " " then spaces = spaces + 1
    elseif c == "," or c == ";" or c == ":" or c == "." or c == "-" or c == "(" or c == ")" then other = other + 1
    else letters = letters + 1 end
  end
end
return letters * 1000000000 + digits * 1000000 + spaces * 1000 + other
