-- Drives headless Ardour (ardour7-lua) for ardour-check.sh. Environment:
--   QS_ACTION  create | verify     QS_FORMAT  VST3 | LV2
--   QS_DIR, QS_NAME                the session folder and name
-- create: a 48 kHz session with a stereo track "Src" and the plug-in on it, the factory programs
-- "Dub Techno", then "Space Echo", recorded silence as the region whose files the caller replaces,
-- then four parameters set by hand; saved and closed. verify: reopens it. Both print the values
-- Ardour shows ("value MOMENT Label=v"): LV2 ones after inserting and after each program too.
local action, format = os.getenv ("QS_ACTION"), os.getenv ("QS_FORMAT")
local dir, name = os.getenv ("QS_DIR"), os.getenv ("QS_NAME")
local lv2Uri = "https://quarrick.audio/plugins/space"
local rate = 48000
local recordSeconds = 6.5

local function fail (message)
    print ("FAIL: " .. message)
    os.exit (1)
end

local function wait (seconds)
    ARDOUR.LuaAPI.usleep (math.floor (seconds * 1000000))
end

-- Controls are the plug-in's parameters by name: normalised for VST3; for LV2 control ports the
-- port values (plain, fractions in percent).
local labels = { "Mix", "Drive", "Width", "Time", "Feedback", "D-Mix", "Low Cut", "High Cut", "Room Size",
                 "Damping", "Routing", "Ping-Pong", "Pre-Delay", "Ducking", "Kill Dry" }

local function findControls (insert)
    local controls = {}
    local automatable = insert:to_automatable ()
    for id = 0, 63 do
        local c = automatable:automation_control (Evoral.Parameter (ARDOUR.AutomationType.PluginAutomation, 0, id), false)
        if not c:isnil () then controls[c:name ()] = c end
    end
    return controls
end

local function printValues (moment, insert)
    local controls = findControls (insert)
    for _, label in ipairs (labels) do
        local c = controls[label]
        if c == nil then fail ("Ardour shows no control for " .. label .. " (" .. moment .. ")") end
        print (string.format ("value %s %s=%.4f", moment, label, c:get_value ()))
    end
end

local function loadProgram (insert, name)
    local preset = insert:plugin (0):preset_by_label (name)
    if not (preset and preset.valid) then fail ("no factory program \"" .. name .. "\" among the presets") end
    if not insert:plugin (0):load_preset (preset) then fail ("loading \"" .. name .. "\" failed") end
end

local function setControl (controls, label, value)
    local c = controls[label]
    if c == nil then fail ("Ardour shows no control for " .. label) end
    c:set_value (value, PBD.GroupControlDisposition.NoGroup)
end

-- The values a user picks after the program, as the host stores them (normalised for VST3).
local manual = {
    VST3 = { { "Time", 0.5 }, { "Feedback", 0.3 / 0.9 }, { "D-Mix", 0.5 }, { "Ping-Pong", 0 } },
    LV2 = { { "Time", 4 }, { "Feedback", 30 }, { "D-Mix", 50 }, { "Ping-Pong", 0 } },
}

local backend = AudioEngine:set_backend ("None (Dummy)", "", "")
if backend:isnil () then fail ("no Dummy backend (hide-dummy-backend must be off)") end
backend:set_driver ("50x Speed")
backend:set_device_name ("Silence")

if action == "create" then
    if not create_session (dir, name, rate) then fail ("cannot create the session") end
    local track = Session:new_audio_track (2, 2, nil, 1, "Src", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front ()
    local plugin
    if format == "VST3" then
        plugin = ARDOUR.LuaAPI.new_plugin (Session, "Quarrick Space", ARDOUR.PluginType.VST3, "")
    else
        plugin = ARDOUR.LuaAPI.new_plugin (Session, lv2Uri, ARDOUR.PluginType.LV2, "")
    end
    if plugin:isnil () then fail ("Ardour does not find the " .. format .. " plug-in") end
    track:add_processor_by_index (plugin, 0, nil, true)

    local insert = plugin:to_insert ()
    if format == "LV2" then
        wait (0.3)
        printValues ("insert", insert)
        loadProgram (insert, "Dub Techno")
        wait (0.3)
        printValues ("dub-techno", insert)
    end
    loadProgram (insert, "Space Echo")
    if format == "LV2" then
        wait (0.3)
        printValues ("space-echo", insert)
    end

    track:rec_enable_control ():set_value (1, PBD.GroupControlDisposition.NoGroup)
    Session:maybe_enable_record (false)
    Session:request_roll (ARDOUR.TransportRequestSource.TRS_UI)
    local deadline = os.time () + 60
    while Session:transport_sample () < recordSeconds * rate do
        if os.time () > deadline then fail ("recording did not advance") end
        wait (0.01)
    end
    Session:request_stop (false, false, ARDOUR.TransportRequestSource.TRS_UI)
    while Session:transport_rolling () do wait (0.01) end
    track:rec_enable_control ():set_value (0, PBD.GroupControlDisposition.NoGroup)

    -- Moved after the program had time to reach the plug-in, as a user would.
    wait (0.3)
    local controls = findControls (insert)
    for _, entry in ipairs (manual[format]) do setControl (controls, entry[1], entry[2]) end
    wait (0.3)

    Session:save_state ("", false, false, false, false, false)
    print ("recorded " .. Session:transport_sample () .. " samples")
    close_session ()
elseif action == "verify" then
    if not load_session (dir, name) then fail ("cannot reopen the session") end
    local track = Session:route_by_name ("Src")
    if track:isnil () then fail ("the track is gone") end
    local plugin = track:nth_plugin (0)
    if plugin:isnil () then fail ("the plug-in is gone from the track") end
    wait (0.3)
    printValues ("reopened", plugin:to_insert ())
    close_session ()
else
    fail ("QS_ACTION must be create or verify")
end
