local function addShift(start, len, worked, overtime)
  worked = worked + len
  if len > 480 then overtime = overtime + len - 480 end
  return worked, overtime
end
local function nightPart(finish, night)
  if finish > 1320 then night = night + finish - 1320 end
  return night
end
local worked, overtime, night = 0, 0, 0
for d = 1, 1000000 do
  local start = 360 + (d * 13) % 600
  local len = 240 + (d * 7) % 360
  worked, overtime = addShift(start, len, worked, overtime)
  night = nightPart(start + len, night)
end
return worked + overtime * 3 + night * 7
