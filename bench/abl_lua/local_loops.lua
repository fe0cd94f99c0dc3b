local function grid(w, h)
  local acc = 0
  for y = 0, h - 1 do
    for x = 0, w - 1 do
      local cell = (x + y * w) % 11
      if cell > 5 then acc = acc + cell else acc = acc - 1 end
    end
  end
  return acc
end
return grid(1200, 1200) + grid(700, 900)
