local function checkedRate(hours, limit)
  if hours > limit then error("hours over limit: " .. tostring(hours), 0) end
  return hours * 3
end
local good, bad, chars = 0, 0, 0
for i = 1, 400000 do
  local ok, err = pcall(function()
    good = good + checkedRate(i % 50, 45)
  end)
  if not ok then
    bad = bad + 1
    chars = chars + #err
  end
end
return good + bad * 1000000 + chars
