local n, e = 0, 0
for i = 1, 1000000 do
  local ok, err = pcall(function()
    n = n + 1
    if i % 20 == 0 then error("bad " .. i, 0) end
  end)
  if not ok then
    if #err > 4 then e = e + 1 end
  end
end
return n * 100 + e
