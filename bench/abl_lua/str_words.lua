local text = "the quick brown fox jumps over the lazy dog and keeps running far away "
local len = #text
local words, vowels, longest = 0, 0, 0
local initials = ""
for r = 1, 3000 do
  initials = ""
  local cur = 0
  for k = 1, len do
    local c = text:sub(k, k)
    if c == " " then
      if cur > longest then longest = cur end
      cur = 0
    else
      if cur == 0 then
        words = words + 1
        initials = initials .. c
      end
      cur = cur + 1
      if c == "a" or c == "e" or c == "i" or c == "o" or c == "u" then vowels = vowels + 1 end
    end
  end
end
return words * 1000000 + vowels * 10 + longest + #initials
