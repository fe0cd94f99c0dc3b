local function outer(n)
  local total, count = 0, 0
  local function bump(x)
    total = total + x
    return total % 97
  end
  for k = 1, n do
    local m = bump(k)
    count = count + m % 5
  end
  return total + count
end
return outer(1500000)
