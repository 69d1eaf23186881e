-- The hill scene: hands its hill and its jumper to the game's flow.
SkiGame_StartLevel(gObjectManager:FindObjectByName("Hill"), gObjectManager:FindObjectByName("Jumper"))
