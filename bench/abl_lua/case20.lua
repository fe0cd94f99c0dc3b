local s = 0
for i = 1, 2000000 do
  local m = i % 20
  if m == 0 then s = s - 1
  elseif m == 1 then s = s + 8
  elseif m == 2 then s = s + 4
  elseif m == 3 then s = s - 11
  elseif m == 4 then s = s + 7
  elseif m == 5 then s = s + 3
  elseif m == 6 then s = s - 10
  elseif m == 7 then s = s + 6
  elseif m == 8 then s = s + 2
  elseif m == 9 then s = s - 9
  elseif m == 10 then s = s + 5
  elseif m == 11 then s = s + 1
  elseif m == 12 then s = s - 8
  elseif m == 13 then s = s + 4
  elseif m == 14 then s = s + 11
  elseif m == 15 then s = s - 7
  elseif m == 16 then s = s + 3
  elseif m == 17 then s = s + 10
  elseif m == 18 then s = s - 6
  elseif m == 19 then s = s + 2
  end
end
return s
