local price, index, peak, sum = 0.0, 0.0, 0.0, 0.0
for y = 1, 2000 do
  price = 100.0
  for m = 1, 600 do
    index = 1.0 + (m % 12) / 400.0 - (y % 7) / 1000.0
    price = price * index
    if price > peak then peak = price end
    if price > 150.0 then price = price * 0.9 end
    sum = sum + price / 12
  end
end
return sum + peak
