-- The hill scene: hands its hill and its jumper to the game's flow. A failure is logged
-- with the place it happened, and the scene stays up without the jump.
local started, failure = xpcall(function()
    SkiGame_StartLevel(gObjectManager:FindObjectByName("Hill"), gObjectManager:FindObjectByName("Jumper"))
end, debug.traceback)
if not started then
    gConsole:print(COLOR_RED, "The jump cannot start: " .. tostring(failure))
end
