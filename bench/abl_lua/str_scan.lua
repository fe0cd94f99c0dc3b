local s = ""
for i = 1, 200 do s = s .. "abcde fghij klmno " end
local len = #s
local w, a = 0, 0
for r = 1, 60 do
  for k = 1, len do
    local c = s:sub(k, k)
    if c == " " then w = w + 1
    elseif c == "a" then a = a + 1 end
  end
end
return w * 1000 + a + (string.find(s, "klm", 1, true) or 0)
