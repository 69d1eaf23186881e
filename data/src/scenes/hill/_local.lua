-- The hill scene: hands its hill and its jumper to the game's flow. A failure is logged
-- with the place it happened, and the scene's script fails with its message, which the
-- script host reports in red.
local trace
local started, failure = xpcall(function()
    SkiGame_StartLevel(gObjectManager:FindObjectByName("Hill"), gObjectManager:FindObjectByName("Jumper"))
end, function(message)
    trace = debug.traceback(tostring(message), 2)
    return message
end)
if not started then
    gConsole:print(COLOR_RED, "The jump cannot start: " .. tostring(trace))
    error(failure, 0)
end
