local function hanoi(n, src, dst, via)
  if n == 0 then return 0 end
  return hanoi(n - 1, src, via, dst) + src * 3 + dst + hanoi(n - 1, via, dst, src)
end
return hanoi(20, 1, 3, 2)
