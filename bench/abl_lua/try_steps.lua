local ok, bad, opened, closed, total = 0, 0, 0, 0, 0
local function postBody(amount, limit)
  if amount > limit then error("over limit by " .. tostring(amount - limit), 0) end
  if amount % 97 == 0 then error("blocked", 0) end
  return amount
end
local function post(amount, limit)
  opened = opened + 1
  local done, r = pcall(postBody, amount, limit)
  closed = closed + 1
  if not done then error(r, 0) end
  return r
end
for i = 1, 400000 do
  local done, r = pcall(post, (i * 37) % 1000, 990)
  if done then
    total = total + r
    ok = ok + 1
  elseif string.find(r, "limit", 1, true) then bad = bad + 2
  else bad = bad + 1 end
end
return total + ok * 3 + bad * 5 + opened - closed
