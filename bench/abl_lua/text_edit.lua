local hits = 0
local function trim(s)
  local a, b = 1, #s
  while a <= b do
    if s:sub(a, a) ~= " " then break end
    a = a + 1
  end
  while b >= a do
    if s:sub(b, b) ~= " " then break end
    b = b - 1
  end
  return s:sub(a, b)
end
local function replaceAll(s, old, new)
  local result, rest = "", s
  local p = string.find(rest, old, 1, true)
  while p do
    result = result .. rest:sub(1, p - 1) .. new
    rest = rest:sub(p + #old)
    hits = hits + 1
    p = string.find(rest, old, 1, true)
  end
  return result .. rest
end
local function titleWords(s)
  local result, n, k = "", #s, 1
  while k <= n do
    while s:sub(k, k) == " " do k = k + 1 end
    if k > n then break end
    local start = k
    while k <= n and s:sub(k, k) ~= " " do k = k + 1 end
    local w = s:sub(start, k - 1)
    if result ~= "" then result = result .. " " end
    result = result .. string.upper(w:sub(1, 1)) .. string.lower(w:sub(2))
  end
  return result
end
local total, s = 0, ""
for r = 1, 5000 do
  local src = "   item" .. tostring(r % 17) .. " the QUICK brown fox,  the LAZY dog; the end " .. tostring(r) .. "   "
  s = replaceAll(trim(src), "the", "a")
  s = titleWords(s)
  local head = s:sub(1, string.find(s, " ", 1, true) - 1)
  if r % 3 == 0 then s = string.lower(s) elseif r % 3 == 1 then s = string.upper(s) end
  total = total + #s + (string.find(s, "Fox", 1, true) or 0) + #head
end
return s .. "#" .. tostring(total) .. "/" .. tostring(hits)
