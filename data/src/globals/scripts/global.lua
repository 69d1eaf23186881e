-- The game's flow: the title, one jump at a time on the scene's hill, its score, the
-- results list and the replay. The scene's _local script hands over the hill and the
-- jumper with SkiGame_StartLevel; from then on the jumper's per-frame callback drives it.
-- Lengths are decimetres (the simulation's unit); distances are shown in metres.

SkiGame = {
    -- Fixed simulation step: the same key timing gives the same jump at any frame rate.
    step = 0.01,
    maxFrameTime = 0.1,
    -- The last stretch of the in-run before the edge where the take-off key counts (its
    -- prompt comes as the jumper reaches it). The timing is judged in seconds to the edge:
    -- a press in the last perfectTime before it is a perfect take-off; an earlier one
    -- loses strength down to earlyQuality at earlyTime before the edge, and the earlier
    -- still the less; a late one, up to lateWindow past the edge, runs from lateQuality
    -- down to half of it.
    tableLength = 60,
    perfectTime = 0.08,
    earlyTime = 0.2,
    earlyQuality = 0.6,
    earliestTime = 0.4,
    lateWindow = 0.1,
    lateQuality = 0.7,
    -- Leaning into the flight before the jump (Up already held as Space is pressed) throws
    -- the jumper forward off the table: the take-off keeps this share of its strength.
    leanTooSoonShare = 0.4,
    -- Vertical speed the best take-off adds (dm/s), and the share a poor one still gives.
    takeOffLift = 60,
    takeOffFloor = 0.05,
    -- The last height above the slope (dm) where the landing key sets a telemark.
    telemarkHeight = 40,
    -- The flight posture runs from upright (-1) to flat over the skis (+1), the best one:
    -- Up held leans him towards it and holds him there; without a key the air sets him
    -- back up towards 0 at relaxRate, so a short tap of Up is soon lost; Down stands him
    -- up. Too little lean has more drag and less lift.
    bestPosture = 1,
    uprightDrag = 1.6,
    bestDrag = 0.55,
    -- Lift at the best posture per (km/h)^2, decimetres per second squared, and how far
    -- from the best posture lift is gone.
    liftFactor = 0.0066,
    liftWidth = 1.5,
    postureRate = 3.0,
    relaxRate = 0.5,
    -- The drawn flight pose: flat over the skis from flatPose on, back to the take-off's
    -- pose below uprightPose (apart, so that a posture near one of them does not flicker).
    flatPose = 0.5,
    uprightPose = 0.2,
    -- Style: each of three judges gives at most 20 and takes off points for a weak take-off
    -- (up to takeOffCost for none), a flight away from the best posture (up to
    -- flightPostureCost for a whole flight a full posture unit off), a two-footed landing,
    -- a hard one (speed into the slope above the soft limit, dm/s) and a landing still
    -- leaning (up to leaningLandingCost fully flat); the telemark key raises the jumper
    -- out of the lean.
    judges = 3,
    takeOffCost = 2,
    flightPostureCost = 2,
    twoFootedCost = 3,
    softLanding = 85,
    hardLandingCost = 0.1,
    maxHardLandingCost = 4,
    leaningLandingCost = 4,
    -- How long the out-run lasts after touch-down before the replay starts, seconds.
    outRunTime = 2.5,
    replayFrameStep = 0.02,
    replaySpeed = 3,
    pushSpeed = 40,
    kPoint = 900,
    -- The title camera stands at the end of the out-run (level at y = 0 up to z = 2789)
    -- and looks up the landing slope to the in-run.
    titleCameraPlace = {-250, 90, 2950},
    titleCameraTarget = {0, 420, 1300},
    hillName = "Bundled Hill",
    results = {},
}

function SkiLog(text)
    gConsole:print(text)
end

function SkiWarn(text)
    gConsole:print(COLOR_YELLOW, text)
end

local function AsMesh(object)
    if object ~= nil and tolua ~= nil and tolua.cast ~= nil then
        return tolua.cast(object, "CMeshObject")
    end
    return object
end

local function Clamp(value, low, high)
    if value < low then
        return low
    end
    if value > high then
        return high
    end
    return value
end

local function Key(code)
    return gGame:IsGameKeyPressed(code)
end

local function KeyHit(code)
    return gGame:IsGameKeyFirstTimePressed(code)
end

-- The hills list gives the K point of the bundled hill; without it the default stays.
local function ReadHillRecord(game)
    local data = game.data
    if not data:LoadSkocznias() then
        SkiWarn("Hills list not read; K point " .. game.kPoint / 10 .. " m assumed.")
        return
    end
    -- Records are found by their own ids, which need not run from 0 without gaps.
    local left = data:GetSkoczniasSize()
    local id = 0
    while left > 0 and id < 10000 do
        local hill = data:GetSkocznia(id)
        if hill ~= nil then
            left = left - 1
            if data:GetSkoczniaName(id) == game.hillName then
                game.kPoint = hill.punktL * 10
                SkiLog("Hill: " .. game.hillName .. ", K point " .. hill.punktL .. " m")
                return
            end
        end
        id = id + 1
    end
    SkiWarn("Hill \"" .. game.hillName .. "\" is not in the hills list; K point " .. game.kPoint / 10 .. " m assumed.")
end

-- The results list kept between starts: a binary file of the game's own, written and read
-- through the data store's file slots. It holds the jumps made, the longest jump and the
-- most points with the number of the jump that set each, and the latest jumps (distance,
-- points, telemark). The store writes it beside the old one and puts it in place only
-- when every byte and the close succeeded, so a failed save keeps the previous results.
SkiGame.resultsFile = "Locals\\results.dat"
SkiGame.resultsMark = "SkiJump results"
SkiGame.resultsVersion = 1
-- The latest jumps kept; older ones count only in the jumps made and the records.
SkiGame.resultsKept = 200

local function EmptyResults(game)
    game.results = {}
    game.jumpsMade = 0
    game.longest = nil
    game.mostPoints = nil
end

-- A number read that must be whole and within [low, high]; nil otherwise.
local function WholeIn(value, low, high)
    if value == nil or value ~= value or value < low or value > high or math.floor(value) ~= value then
        return nil
    end
    return value
end

local function RealIn(value, low, high)
    if value == nil or value ~= value or value < low or value > high then
        return nil
    end
    return value
end

-- The jump and its record value read from the file: nil for a record not yet set (jump 0).
local function ReadRecord(data, jumpsMade, high)
    local value = RealIn(data:ReadFloat(), -1, high)
    local jump = WholeIn(data:ReadFloat(), 0, jumpsMade)
    if value == nil or jump == nil then
        return false
    end
    if jump == 0 then
        return true, nil
    end
    return true, {value = value, jump = jump}
end

-- Reads the file into the game; nil and the reason when it is damaged.
local function ReadResults(game, data)
    if data:ReadString() ~= game.resultsMark or data:ReadShort() ~= game.resultsVersion then
        return nil, "not a results file of this game"
    end
    local jumpsMade = WholeIn(data:ReadFloat(), 0, 16777216)
    if jumpsMade == nil then
        return nil, "the number of jumps made"
    end
    local ok, longest = ReadRecord(data, jumpsMade, 1000)
    if not ok then
        return nil, "the longest jump"
    end
    local ok2, mostPoints = ReadRecord(data, jumpsMade, 1000)
    if not ok2 then
        return nil, "the most points"
    end
    local count = WholeIn(data:ReadShort(), 0, math.min(game.resultsKept, jumpsMade))
    if count == nil then
        return nil, "the number of jumps listed"
    end
    local results = {}
    for i = 1, count do
        local distance = RealIn(data:ReadFloat(), 0, 1000)
        local points = RealIn(data:ReadFloat(), 0, 1000)
        local telemark = WholeIn(data:ReadShort(), 0, 1)
        if distance == nil or points == nil or telemark == nil then
            return nil, "jump " .. i .. " of the list"
        end
        results[i] = {distance = distance, points = points, telemark = telemark == 1}
    end
    if data:ReadShort() ~= nil then
        return nil, "bytes after the list"
    end
    return {results = results, jumpsMade = jumpsMade, longest = longest, mostPoints = mostPoints}
end

function SkiGame_LoadResults(game)
    EmptyResults(game)
    local data = game.data
    if not data:CheckDir(game.resultsFile) then
        SkiLog("Results: none kept yet")
        return
    end
    local read, reason = nil, "it cannot be opened"
    if data:OpenFile(game.resultsFile, 1) then
        local ok, got, why = pcall(ReadResults, game, data)
        data:CloseFile(1)
        if ok then
            read, reason = got, why
        else
            reason = tostring(got)
        end
    end
    if read == nil then
        SkiWarn("Results: " .. game.resultsFile .. " is damaged (" .. reason .. "); the results list starts empty.")
        return
    end
    game.results = read.results
    game.jumpsMade = read.jumpsMade
    game.longest = read.longest
    game.mostPoints = read.mostPoints
    SkiLog(string.format("Results: %d jump(s) made%s%s", game.jumpsMade,
        game.longest and string.format(", longest %.1f m (jump %d)", game.longest.value, game.longest.jump) or "",
        game.mostPoints and string.format(", most points %.1f (jump %d)", game.mostPoints.value,
            game.mostPoints.jump) or ""))
end

-- The file's fields in order, each {kind, value}, gathered and checked before the file is
-- opened: nothing that can fail runs between the first byte written and the close, so a
-- script error never leaves half a file in place of the previous one.
local function ResultsFields(game)
    local fields = {}
    local function add(kind, value)
        local wanted = kind == "string" and "string" or "number"
        if type(value) ~= wanted then
            error(string.format("field %d is a %s, not a %s", #fields + 1, type(value), wanted))
        end
        fields[#fields + 1] = {kind, value}
    end
    local function addRecord(record)
        add("float", record and record.value or -1)
        add("float", record and record.jump or 0)
    end
    local first = math.max(1, #game.results - game.resultsKept + 1)
    add("string", game.resultsMark)
    add("short", game.resultsVersion)
    add("float", game.jumpsMade)
    addRecord(game.longest)
    addRecord(game.mostPoints)
    add("short", #game.results - first + 1)
    for i = first, #game.results do
        local result = game.results[i]
        add("float", result.distance)
        add("float", result.points)
        add("short", result.telemark and 1 or 0)
    end
    return fields
end

local function WriteFields(data, fields)
    for _, field in ipairs(fields) do
        local kind, value = field[1], field[2]
        local wrote
        if kind == "string" then
            wrote = data:WriteString(value)
        elseif kind == "short" then
            wrote = data:WriteShort(value)
        else
            wrote = data:WriteFloat(value)
        end
        if not wrote then
            return false
        end
    end
    return true
end

-- Saves after every jump, so that a game ended any way keeps its jumps.
function SkiGame_SaveResults(game)
    local data = game.data
    local ok, fields = pcall(ResultsFields, game)
    if not ok then
        SkiWarn("Results: " .. game.resultsFile .. " not written (" .. tostring(fields) .. "); the previous results are kept.")
        return false
    end
    local written = data:OpenFile(game.resultsFile, 2)
    if written then
        written = WriteFields(data, fields)
        -- Closing puts the file in place only when every byte reached it.
        written = data:CloseFile(2) and written
    end
    if not written then
        SkiWarn("Results: " .. game.resultsFile .. " could not be written; the previous results are kept.")
    end
    return written
end

-- Keeps a jump: the list, the jumps made and the records it beats.
function SkiGame_KeepResult(game, distance, points)
    game.jumpsMade = game.jumpsMade + 1
    table.insert(game.results, {distance = distance, points = points, telemark = game.telemark})
    while #game.results > game.resultsKept do
        table.remove(game.results, 1)
    end
    if game.longest == nil or distance > game.longest.value then
        game.longest = {value = distance, jump = game.jumpsMade}
        SkiLog(string.format("Record: longest jump, %.1f m", distance))
    end
    if game.mostPoints == nil or points > game.mostPoints.value then
        game.mostPoints = {value = points, jump = game.jumpsMade}
        SkiLog(string.format("Record: most points, %.1f", points))
    end
    SkiGame_SaveResults(game)
end

-- The title line of a jump: its number, and the longest jump so far.
function SkiGame_JumpTitle(game)
    local title = "Jump " .. ((game.jumpsMade or 0) + 1)
    if game.longest ~= nil then
        title = title .. string.format(" - best %.1f m", game.longest.value)
    end
    return title
end

-- The user interface: one screen with a title line at the top and a status line at the
-- bottom, each centred on its place and drawn over a dark copy of itself, so that it reads
-- on the sky and on the snow alike. Places are in the screen's units: 1024 by 768 from
-- the top-left corner, whatever the window's size.
SkiGame.textColor = {1, 0.85, 0.15, 1}
SkiGame.shadowColor = {0.05, 0.05, 0.2, 0.85}
SkiGame.shadowOffset = 3
SkiGame.titlePlace = {512, 40}
SkiGame.statusPlace = {512, 690}

-- The fonts the lines use; the font manager scales them with the window's width.
local function AddFonts()
    gFontManager:AddFont("title", "DejaVuSans-Bold.ttf", 40, true)
    gFontManager:AddFont("status", "DejaVuSans-Bold.ttf", 20, true)
end

local function MakeLine(game, screen, font, place)
    local line = {}
    local pieces = {
        {"shadow", game.shadowColor, game.shadowOffset},
        {"text", game.textColor, 0},
    }
    for _, piece in ipairs(pieces) do
        local name, color, offset = piece[1], piece[2], piece[3]
        local element = CLEUserInterfaceText:new("")
        element:SetFont(font)
        element:SetAlignment(1, 0)
        element:SetPosition(place[1] + offset, place[2] + offset)
        element:SetColor(color[1], color[2], color[3], color[4])
        screen:Add(element)
        line[name] = element
    end
    return line
end

-- nil leaves a line as it is.
local function SetLine(line, text)
    if line ~= nil and text ~= nil then
        line.shadow:SetText(text or "")
        line.text:SetText(text or "")
    end
end

local function MakeScreen(game)
    AddFonts()
    local screen = CLEUserInterfaceScreen:new()
    game.titleLine = MakeLine(game, screen, "title", game.titlePlace)
    game.statusLine = MakeLine(game, screen, "status", game.statusPlace)
    gGame:AddInterfaceScreen(screen)
    game.screen = screen
end

function SkiGame_Show(title, status)
    local game = SkiGame
    SetLine(game.titleLine, title)
    SetLine(game.statusLine, status)
end

-- Called once by the scene's _local script with the hill and jumper objects.
function SkiGame_StartLevel(hillObject, jumperObject)
    local game = SkiGame
    game.hill = AsMesh(hillObject)
    game.jumper = AsMesh(jumperObject)
    if game.hill == nil or game.jumper == nil then
        gConsole:print(COLOR_RED, "The scene has no \"Hill\" or no \"Jumper\" object: no jump possible.")
        return
    end
    game.data = SkiDataContainer:instance()
    local read, reason = pcall(ReadHillRecord, game)
    if not read then
        SkiWarn("Hills list not read (" .. tostring(reason) .. "); K point " .. game.kPoint / 10 .. " m assumed.")
    end
    SkiGame_LoadResults(game)
    game.sim = CSkiJumperData:instance(game.data)
    game.sim:SetJumperPointer(game.jumper)
    game.sim:PreprocessSkiJumpData(game.hill)
    game.sim:SetFriction(0.02, 0.2)
    game.sim:SetJumperData(60, 1)
    game.sim:SetAirCoeff(0.048)
    game.sim:SetZeroWind()
    game.sim:SetRadius(1)
    local edge = game.sim:GetSkiJumpParameters()
    game.edge = edge
    local start = game.jumper:GetPosition()
    game.start = CVector3:instance(start.x, start.y, start.z)
    game.startRotation = CVector3:instance(game.jumper:GetRotation())
    SkiLog(string.format("Hill profile: take-off edge at %.1f m", edge / 10))

    game.replay = SkiReplay:instance(game.sim, game.data)
    game.camera = SkiCamera2:instance(game.jumper)
    -- Behind the jumper, a little to its left and above, looking at its middle: sky above,
    -- the slope below. 8 m up for 10 m back keeps it over the snow behind the jumper where
    -- the landing slope is steepest (35 degrees), and clear of the firs beside the slope.
    game.followCamera = game.camera:CreateCamera(
        CVector3:instance(start.x - 40, start.y + 80, start.z - 100), start, 55, 0, true, true)
    game.camera:SetLookAtOffset(game.followCamera, 0, CVector3:instance(0, 8, 0))
    -- In the air the camera flies beside the jumper, a little behind and above, looking
    -- ahead of him: the landing slope falls away below.
    game.flightCamera = game.camera:CreateCamera(
        CVector3:instance(start.x - 120, start.y + 25, start.z - 30), start, 55, 0, true, true)
    game.camera:SetLookAtOffset(game.flightCamera, 0, CVector3:instance(0, -10, 40))
    -- The title shows the whole hill as the crowd sees it, from the end of the out-run.
    local place, target = game.titleCameraPlace, game.titleCameraTarget
    game.titleCamera = game.camera:CreateCamera(CVector3:instance(place[1], place[2], place[3]),
        CVector3:instance(target[1], target[2], target[3]), 60, 0, false, false)

    local made, reason = pcall(MakeScreen, game)
    if not made then
        SkiWarn("No on-screen text: " .. tostring(reason))
    end
    game.jumper:EnableLUAGameUpdateCallback(true)
    game.time = 0
    SkiGame_Title()
end

function SkiGame_Title()
    local game = SkiGame
    game.state = "title"
    SkiGame_ResetJumper(game)
    game.camera:SetCamera(game.titleCamera, 0)
    SkiGame_Show("Ski Jump", "Enter: jump, Esc: quit")
    SkiLog("Title: Enter: jump, Esc: quit")
end

-- The jumper back on the start platform, still and upright, whatever the phase he was
-- in: Esc may end a jump at any moment.
function SkiGame_ResetJumper(game)
    game.sim:ResetVelocity()
    game.sim:SwitchForcedRotation(false)
    game.sim:SetPositionOutsideSimulation(game.start)
    game.jumper:Teleport3(game.start, game.startRotation, true)
    game.sim:SetJumperAirCoeff(1, 1, 1)
    -- Upright on the start platform until the ride begins.
    game.jumper:RemoveAllAnimations("root")
    SkiStopSounds(game)
end

-- The jumper back at the top of the in-run, still.
function SkiGame_ToTop()
    local game = SkiGame
    game.state = "top"
    SkiGame_ResetJumper(game)
    game.camera:SetCamera(game.followCamera, 0, game.start)
    game.camera:UpdateCamera(0, game.start)
    SkiGame_Show(SkiGame_JumpTitle(game), "Enter: start")
    SkiLog("The jumper waits at the top of the in-run. Enter: start")
end

function SkiGame_StartRide()
    local game = SkiGame
    game.state = "inrun"
    -- The push off the start bar: the platform is level, so the jumper needs it to move.
    game.sim:SetVelocity(CVector3:instance(0, 0, game.pushSpeed))
    game.jumpTime = 0
    game.accumulator = 0
    game.takeOff = nil
    game.onTable = false
    game.edgePassed = 0
    game.airTime = 0
    game.posture = 0
    game.postureOff = 0
    game.flightStart = nil
    game.telemark = false
    game.spacePending = false
    game.landed = false
    game.outRun = 0
    game.clip = nil
    game.clipEnd = 0
    game.replay:AllocateReplayMemory(60, game.replayFrameStep)
    game.replay:SetBelkaExitTime(0)
    StartClip(game, "crouch", ACTANIM_LOOP)
    SkiGame_Show(SkiGame_JumpTitle(game), "Space on the table: jump")
    SkiLog("In-run: the jumper starts down the in-run")
    game.windSound = SkiSound("wind", true)
end

-- Plays a sound of the sounds folder (looped or once); its play id, or nil without sound.
function SkiSound(name, looped)
    if game_sound_off then
        return nil
    end
    local ok, id = pcall(function()
        return SkiGame.jumper:Play2D(name, looped == true)
    end)
    if not ok then
        game_sound_off = true
        return nil
    end
    return id
end

-- Ends the looped sounds of a jump (the wind, the crowd).
function SkiStopSounds(game)
    for _, key in ipairs({"windSound", "crowdSound"}) do
        if game[key] ~= nil then
            pcall(function()
                game.jumper:StopWaves(game[key])
            end)
            game[key] = nil
        end
    end
end

-- Shows one of the jumper's clips from now on and notes it for the replay. The object's
-- ActivateAnimation marks it animated, so the mixer's pose reaches the drawn mesh.
function StartClip(game, name, flags)
    flags = flags or 0
    game.jumper:RemoveAllAnimations("root")
    local length = game.jumper:ActivateAnimation(name, flags)
    game.replay:AddNewReplayAnim(game.jumpTime, name, flags, 1)
    game.clip = name
    game.clipEnd = game.jumpTime + (length or 0)
end

local function TakeOff(game, quality)
    local sim = game.sim
    local lift = game.takeOffLift * (game.takeOffFloor + (1 - game.takeOffFloor) * quality)
    local v = sim:GetVelocity()
    sim:SetVelocity(CVector3:instance(v.x, v.y + lift, v.z))
    game.takeOff = quality
    game.replay:SetTakeOffTime(game.jumpTime)
    StartClip(game, "takeoff")
    SkiLog(string.format("Take-off: timing %.2f, speed %.1f km/h", quality, sim:GetVelocityValue()))
    SkiSound("takeoff")
end

-- The air drag multiplier of a flight posture: least at the best posture, more the more
-- upright.
function FlightDrag(game, p)
    local best = game.bestPosture
    if p < 0 then
        return 1 + (game.uprightDrag - 1) * -p
    end
    return 1 + (game.bestDrag - 1) * math.min(p / best, 1)
end

-- The share of the best lift a posture gives.
function FlightLift(game, p)
    local off = (p - game.bestPosture) / game.liftWidth
    return math.max(0, 1 - off * off)
end

-- How good a take-off from the table is, 0 to 1, by the time left to the edge (seconds)
-- when the key was pressed.
function TakeOffQuality(game, toEdge)
    if toEdge <= game.perfectTime then
        return 1
    end
    if toEdge <= game.earlyTime then
        local late = (toEdge - game.perfectTime) / (game.earlyTime - game.perfectTime)
        return 1 - (1 - game.earlyQuality) * late
    end
    local early = (toEdge - game.earlyTime) / (game.earliestTime - game.earlyTime)
    return Clamp(game.earlyQuality * (1 - early), 0, game.earlyQuality)
end

-- The same for a press `passed` seconds past the edge, within the late window.
function LateTakeOffQuality(game, passed)
    return game.lateQuality * (1 - 0.5 * Clamp(passed / game.lateWindow, 0, 1))
end

-- From the take-off (or the drop off the table) on, the jumper flies.
function SkiGame_EnterFlight(game)
    game.state = "flight"
    SkiGame_Show(nil, "Hold Up: fly flat, Down: stand up, Space: telemark")
    SkiLog("Flight: Up leans flat while held, Down stands up, Space before touching down: telemark")
    game.flightStart = game.jumpTime
    game.camera:SetCamera(game.flightCamera, game.time, game.start)
end

-- The action key as the fixed steps see it: a press waits for the next step, since a
-- fast frame may run none; a press a step does not want is gone.
function TakeSpace(game)
    local pressed = game.spacePending
    game.spacePending = false
    return pressed
end

-- The drawn pose follows the posture: the take-off clip plays to its end (a jumper who
-- dropped off the table rises out of his crouch first), then the jumper leans into the
-- flat flight pose while he leans forward, and sits back up into the take-off's pose when
-- he no longer does.
function ShowFlightPose(game)
    if game.clip == "crouch" then
        StartClip(game, "takeoff")
    end
    if game.jumpTime < game.clipEnd and game.clip == "takeoff" then
        return
    end
    local flat = game.clip == "flight"
    if not flat and game.posture >= game.flatPose then
        StartClip(game, "flight")
    elseif flat and game.posture < game.uprightPose then
        StartClip(game, "situp")
    end
end

-- One fixed step of the jump.
local function StepJump(game)
    local sim = game.sim
    local dt = game.step
    game.jumpTime = game.jumpTime + dt
    if game.state == "flight" then
        -- Up leans towards flat over the skis, Down stands up; without a key the air
        -- sets the jumper back up, slowly.
        -- Once the telemark is set he rises out of the lean for the landing.
        local wanted, rate = 0, game.relaxRate
        if game.telemark then
            rate = game.postureRate
        elseif Key(STDKEY_ARROW_UP) then
            wanted, rate = 1, game.postureRate
        elseif Key(STDKEY_ARROW_DOWN) then
            wanted, rate = -1, game.postureRate
        end
        local change = Clamp(wanted - game.posture, -rate * dt, rate * dt)
        game.posture = game.posture + change
        local drag = FlightDrag(game, game.posture)
        sim:SetJumperAirCoeff(drag, drag, 1)
        local speed = sim:GetVelocityValue()
        sim:AddForce(CVector3:instance(0, game.liftFactor * speed * speed * FlightLift(game, game.posture), 0))
        local v = sim:GetVelocity()
        game.flightVelocity = {v.y, v.z}
        -- Left and Right trim the sideways drift.
        if Key(STDKEY_ARROW_LEFT) or Key(STDKEY_ARROW_RIGHT) then
            sim:AttenuateXVelocity()
        end
    end
    local angle = sim:SimulationStep(dt)
    local touching = angle > -299
    local pos = game.jumper:GetPosition()
    game.replay:AddNewReplayFrame(game.jumpTime, 0, 0, 0)

    if game.state == "inrun" then
        -- Along the jump direction: the table is one long piece of the profile.
        local before = game.edge - pos.z
        if not game.onTable and before <= game.tableLength then
            game.onTable = true
            SkiGame_Show(nil, "Space: jump!")
            SkiLog("Take-off table: Space jumps")
        end
        local pressed = TakeSpace(game)
        if game.onTable and game.takeOff == nil and pressed then
            -- Along the table the jumper moves almost only along z.
            local speed = math.max(sim:GetVelocity().z, 1)
            local quality = TakeOffQuality(game, before / speed)
            if Key(STDKEY_ARROW_UP) then
                quality = quality * game.leanTooSoonShare
                SkiLog("Take-off: leaning before the jump, he is thrown forward off the table")
            end
            TakeOff(game, quality)
            SkiGame_EnterFlight(game)
            return
        end
        if pos.z > game.edge then
            game.state = "edge"
            game.edgePassed = 0
            SkiLog("Take-off table: the edge is passed")
        end
    elseif game.state == "edge" then
        -- Just past the edge a late press still jumps, weaker; otherwise the jumper
        -- drops off the table as the simulation carries it.
        game.edgePassed = game.edgePassed + dt
        if game.takeOff == nil and TakeSpace(game) then
            TakeOff(game, LateTakeOffQuality(game, game.edgePassed))
            game.state = "flight"
        elseif game.edgePassed >= game.lateWindow then
            game.takeOff = 0
            SkiLog("Take-off: missed, the jumper drops off the table")
            game.state = "flight"
        end
        if game.state == "flight" then
            SkiGame_EnterFlight(game)
        end
    elseif game.state == "flight" then
        game.airTime = game.airTime + dt
        game.postureOff = game.postureOff + math.abs(game.posture - game.bestPosture) * dt
        ShowFlightPose(game)
        if TakeSpace(game) and not game.telemark and sim:GetHeight() < game.telemarkHeight then
            game.telemark = true
            SkiLog("Flight: telemark set")
        end
        -- Touching the table again, or the drop under the edge, is no landing yet: the
        -- landing slope starts at the foot of the drop, where the distance starts too.
        if touching and game.airTime > 0.1 and pos.z > game.edge and sim:GetDistance() > 0 then
            game.state = "outrun"
            game.landed = true
            game.distance = sim:GetDistance() / 10
            -- The speed into the slope at touch-down: the velocity before this step
            -- against the slope's normal (the angle is the slope's, downhill positive).
            local a = math.rad(angle)
            local v = game.flightVelocity or {0, 0}
            game.impact = math.max(0, -(v[1] * math.cos(a) + v[2] * math.sin(a)))
            game.landingPosture = game.posture
            StartClip(game, game.telemark and "landing" or "crouch")
            sim:SetJumperAirCoeff(1, 1, 1)
            SkiLog(string.format(
                "Landing: %s at %.1f km/h, %.1f m past the edge after %.2f s in the air, %.0f dm/s into the slope",
                game.telemark and "telemark" or "two-footed", sim:GetVelocityValue(), (pos.z - game.edge) / 10,
                game.airTime, game.impact))
            SkiSound("landing")
            SkiGame_Score()
        end
    elseif game.state == "outrun" then
        game.outRun = game.outRun + dt
        if game.outRun >= game.outRunTime then
            SkiGame_StartReplay()
        end
    end
end

-- One judge's style points for the jump, in half points as judges give them.
function SkiGame_Style(game)
    local mark = 20 - game.takeOffCost * (1 - Clamp(game.takeOff or 0, 0, 1))
    local postureOff = (game.postureOff or 0) / math.max(game.airTime or 0, game.step)
    mark = mark - game.flightPostureCost * math.min(postureOff, 1)
    if not game.telemark then
        mark = mark - game.twoFootedCost
    end
    local hard = math.max(0, (game.impact or 0) - game.softLanding) * game.hardLandingCost
    mark = mark - math.min(hard, game.maxHardLandingCost)
    local leaning = math.max(0, (game.landingPosture or 0) - game.uprightPose) / (1 - game.uprightPose)
    mark = mark - game.leaningLandingCost * leaning
    return math.floor(math.max(mark, 0) * 2 + 0.5) / 2
end

function SkiGame_Score()
    local game = SkiGame
    local distance = game.distance
    local k = game.kPoint / 10
    local distancePoints = math.max(0, 60 + (distance - k) * 2)
    local style = SkiGame_Style(game) * game.judges
    local points = distancePoints + style
    SkiLog(string.format("Distance: %.1f m", distance))
    SkiLog(string.format("Points: %.1f (distance %.1f, style %.1f)", points, distancePoints, style))
    SkiGame_KeepResult(game, distance, points)
    SkiLog(string.format("Result kept: jump %d, %.1f m, %.1f points; the results list holds %d jump(s)",
        game.jumpsMade, distance, points, #game.results))
    SkiGame_Show(string.format("%.1f m", distance), string.format("%.1f points", points))
    game.crowdSound = SkiSound("crowd", true)
end

function SkiGame_StartReplay()
    local game = SkiGame
    game.state = "replay"
    game.replayForward = true
    game.replayClock = 0
    game.replayFrames = 0
    game.replayPlayed = {}
    game.replayEnd = game.jumpTime
    game.replay:SetReplayTimeZero()
    game.replayFlying = nil
    ShowReplayCamera(game)
    SkiGame_Show("Replay", "Left/Right: direction, Enter: next jump, Esc: title")
    SkiLog("Replay: playing forward")
end

-- The replay films each part of the jump as it was filmed live: the in-run from behind,
-- the flight and the out-run from beside the jumper.
function ShowReplayCamera(game)
    local flying = game.flightStart ~= nil and game.replayClock >= game.flightStart
    if flying == game.replayFlying then
        return
    end
    game.replayFlying = flying
    game.camera:SetCamera(flying and game.flightCamera or game.followCamera, game.time, game.start)
    SkiLog(flying and "Replay: the flight from beside the jumper" or "Replay: the in-run from behind")
end

-- Turns the replay round at the clock's place.
local function TurnReplay(game, forward)
    game.replayForward = forward
    if forward then
        game.replay:SetReplayTime(math.max(game.replayClock, 0))
    else
        -- The frame just before the clock, so that the first backward step shows it.
        game.replay:SetReplayTime(math.min(game.replayClock, game.replayEnd) + game.step)
    end
    game.replayFrames = 0
    SkiLog(forward and "Replay: playing forward" or "Replay: playing backward")
end

local function StepReplay(game, frameTime)
    if Key(STDKEY_ARROW_LEFT) and game.replayForward then
        TurnReplay(game, false)
    elseif Key(STDKEY_ARROW_RIGHT) and not game.replayForward then
        TurnReplay(game, true)
    end
    -- The replay runs on its own clock, faster than the jump was; the step's factor scales
    -- the clips' times, so they play as fast as the motion and each pose shows where it was.
    local delta = frameTime * game.replaySpeed
    if game.replayForward then
        game.replayClock = game.replayClock + delta
        while game.replay:ReplayStep(true, game.replayClock, 1 / game.replaySpeed) do
            game.replayFrames = game.replayFrames + 1
        end
        ShowReplayCamera(game)
        if game.replayClock < game.replayEnd + game.step then
            return
        end
    else
        game.replayClock = game.replayClock - delta
        while game.replay:ReplayStep(false, game.replayClock, 1 / game.replaySpeed) do
            game.replayFrames = game.replayFrames + 1
        end
        ShowReplayCamera(game)
        if game.replayClock > 0 then
            return
        end
    end
    -- At an end: each way is played once, then the replay rests until a key.
    local way = game.replayForward and "forward" or "backward"
    if not game.replayPlayed[way] then
        game.replayPlayed[way] = true
        SkiLog(string.format("Replay: played %s (%d frames)", way, game.replayFrames))
    end
    if not game.replayPlayed.backward then
        game.replayClock = game.replayEnd
        TurnReplay(game, false)
    elseif not game.replayPlayed.forward then
        game.replayClock = 0
        TurnReplay(game, true)
    else
        game.state = "after"
        SkiLog("Replay: done. Enter: next jump, Esc: title")
    end
end

function SkiGame_Quit()
    SkiLog("Quit: the game ends")
    gDebug:Quit()
end

-- The jumper's per-frame callback: keys, the fixed simulation steps, the camera.
function SkiGame_Frame()
    local game = SkiGame
    local state = game.state
    local frameTime = Clamp(gGame.CurrentFrameElapsedTime, 0, game.maxFrameTime)
    game.time = game.time + frameTime
    if state == "title" then
        if KeyHit(STDKEY_ENTER) then
            SkiGame_ToTop()
        elseif KeyHit(STDKEY_ESCAPE) then
            SkiGame_Quit()
            return
        end
    elseif KeyHit(STDKEY_ESCAPE) then
        -- Esc leaves a jump at any moment, from the top to the end of the replay.
        SkiLog("Jump left: back to the title")
        SkiGame_Title()
    elseif state == "top" then
        if KeyHit(STDKEY_ENTER) then
            SkiGame_StartRide()
        end
    elseif state == "inrun" or state == "edge" or state == "flight" or state == "outrun" then
        if KeyHit(STDKEY_SPACE) then
            game.spacePending = true
        end
        game.accumulator = game.accumulator + frameTime
        while game.accumulator >= game.step and game.state ~= "replay" do
            game.accumulator = game.accumulator - game.step
            StepJump(game)
        end
    elseif state == "replay" or state == "after" then
        if state == "replay" then
            StepReplay(game, frameTime)
        end
        if KeyHit(STDKEY_ENTER) then
            SkiGame_ToTop()
        end
    end
    if game.state ~= "title" then
        game.camera:UpdateCamera(game.time, game.jumper:GetPosition())
    else
        game.camera:UpdateCamera(game.time, game.start)
    end
end

-- The engine asks every screen and element of the user interface for these; the game's
-- screen only shows text, so none of them takes the keys or changes anything.
function CLuaElement:OnScreenResolutionChanged()
end

function CLuaElement:OnBecomeActive()
end

function CLuaElement:OnEndScheme()
end

function CLuaElement:OnProcessInput()
    return nil
end

function CLuaElement:OnBeforeRender()
end

function CLuaElement:OnAfterRender()
end

function CLuaElement:IsStandardInputDisabled()
    return nil
end

function CLuaElement:OnChar()
end

function CLuaElement:OnBecomeInactive()
end

-- The engine calls these on every object of the scene; the hill's objects need nothing.
function CBaseObject:GameStart()
end

function CBaseObject:OnInit()
end

function CBaseObject:OnInitLevel()
end

function CBaseObject:OnLevelReloaded()
end

function CBaseObject:GameUpdateCallback()
    if SkiGame.jumper ~= nil and self:GetId() == SkiGame.jumper:GetId() then
        SkiGame_Frame()
    end
end

-- The engine's last call before the script state closes.
function CObjectManager:GameClose()
    SkiLog(string.format("Game closed after %d jump(s)", SkiGame.jumpsMade or 0))
end
