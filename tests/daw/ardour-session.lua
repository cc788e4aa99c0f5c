-- An Ardour session with the instrument, driven headless by ardour7-lua on the Dummy backend.
--
--   ardour7-lua ardour-session.lua create VST3|LV2 <session folder>
--       a new session: a MIDI track carrying the instrument, a MIDI region of four notes, two
--       parameters changed; saved.
--   ardour7-lua ardour-session.lua check VST3|LV2 <session folder> <export folder>
--       reloads it, checks that the instrument and both parameters came back and exports the
--       session's first eight seconds to a WAV file in the export folder.
--
-- Prints what it does; the last line is "ok" or starts with "FAILED". scripts/test-hosts.sh
-- runs both steps and checks the WAV file's pitches.
--
-- Every reference to a route, a processor, a plug-in or the export lives in the functions below
-- and dies when they return; the script then collects Lua's garbage and only then closes the
-- session.
-- A reference still held when ardour7-lua tears down its Lua state would be dropped after the
-- session is gone and free the track a second time (a crash at exit, after all checks passed).

local mode, format, folder, exportFolder = arg[1], arg[2], arg[3], arg[4]

local function say (...)
	local words = {}
	for _, v in ipairs ({ ... }) do words[#words + 1] = tostring (v) end
	io.stdout:write (table.concat (words, " ") .. "\n")
	io.stdout:flush ()
end

local function fail (why)
	say ("FAILED: " .. why)
	os.exit (1)
end

local plugins = {
	VST3 = { type = ARDOUR.PluginType.VST3, id = "Tavik Handpan" },
	LV2 = { type = ARDOUR.PluginType.LV2, id = "https://tavik.audio/plugins/handpan" },
}
local plugin = plugins[format or ""]
if not plugin or (mode ~= "create" and mode ~= "check") or not folder or (mode == "check" and not exportFolder) then
	fail ("usage: ardour-session.lua create|check VST3|LV2 <session folder> [<export folder>]")
end

local sessionName = "handpan"
local trackName = "Handpan"

-- The two changed parameters, by host ID (the LV2 property's URI ends with it) and host name (a
-- VST3 parameter's title), with their plain range and the value given. Both are heard in the
-- export: the notes are transposed and the right channel is louder.
local changed = {
	{ id = "transpose", name = "Transpose whole instrument", min = -12, max = 12, value = 3 },
	{ id = "pan", name = "Output Balance", min = -100, max = 100, value = 75 },
}

-- Four pad keys one beat long, every other beat from beat 1 (at 120 BPM: every second from 0.5 s).
local keys = { 60, 62, 66, 68 }

-- The host's control of a parameter; its range is the host's (normalised for a VST3 parameter,
-- plain for an LV2 property), so values are mapped from the plain range.
local function findControl (insert, parameter)
	local automatable = insert:to_automatable ()
	for p in automatable:all_automatable_params ():iter () do
		local control = automatable:automation_control (p, false)
		if not control:isnil () then
			local name = control:name ()
			if name == parameter.name or name:sub (-(#parameter.id + 1)) == ":" .. parameter.id then
				return control
			end
		end
	end
	fail ("the instrument has no parameter " .. parameter.id .. " (" .. parameter.name .. ")")
end

local function toHost (control, parameter, plain)
	return control:lower () + (plain - parameter.min) / (parameter.max - parameter.min) * (control:upper () - control:lower ())
end

local function toPlain (control, parameter, host)
	return parameter.min + (host - control:lower ()) / (control:upper () - control:lower ()) * (parameter.max - parameter.min)
end

local function instrumentOf (track)
	local processor = track:nth_plugin (0)
	if processor:isnil () then fail ("the track carries no plug-in") end
	local insert = processor:to_insert ()
	if insert:type () ~= plugin.type then
		fail ("the track's plug-in is a " .. ARDOUR.PluginType.name (insert:type ()) .. " plug-in, not " .. format)
	end
	local name = insert:plugin (0):name ()
	if name ~= "Tavik Handpan" then fail ("the track's plug-in is \"" .. name .. "\"") end
	return insert
end

-- Let the engine run a few cycles: an LV2 property reaches the plug-in in its next run.
local function settle ()
	for _ = 1, 20 do ARDOUR.LuaAPI.usleep (20000) end
end

ARDOUR.config ():set_hide_dummy_backend (false)
if AudioEngine:set_backend ("None (Dummy)", "", ""):isnil () then fail ("no Dummy backend") end

local function createSession ()
	if not create_session (folder, sessionName, 48000) then fail ("cannot create a session in " .. folder) end
	local sampleRate = Session:nominal_sample_rate ()

	local processor = ARDOUR.LuaAPI.new_plugin (Session, plugin.id, plugin.type, "")
	if processor:isnil () then fail ("Ardour does not find the " .. format .. " plug-in " .. plugin.id) end

	local tracks = Session:new_midi_track (ARDOUR.ChanCount (ARDOUR.DataType ("midi"), 1),
		ARDOUR.ChanCount (ARDOUR.DataType ("audio"), 2), false, ARDOUR.PluginInfo (), nil, nil, 1, trackName,
		ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
	if tracks:size () ~= 1 then fail ("cannot add a MIDI track") end
	local track = tracks:front ():to_track ()
	if track:add_processor_by_index (processor, 0, nil, true) ~= 0 then fail ("cannot add the instrument to the track") end
	say ("track \"" .. track:name () .. "\" carries " .. format .. " \"" .. instrumentOf (track):plugin (0):name () .. "\"")

	-- Lua cannot make a MIDI region directly: bouncing the empty track gives one to fill.
	local region = track:bounce_range (0, 8 * sampleRate, ARDOUR.InterThreadInfo (), ARDOUR.LuaAPI.nil_proc (), false, "notes", false)
	if region:isnil () or region:to_midiregion ():isnil () then fail ("bouncing the track gave no MIDI region") end
	track:playlist ():add_region (region, Temporal.timepos_t (0), 1, false, 0, 0, false)
	local model = region:to_midiregion ():midi_source (0):model ()
	local command = model:new_note_diff_command ("notes")
	for i, key in ipairs (keys) do
		command:add (ARDOUR.LuaAPI.new_noteptr (1, Temporal.Beats (2 * i - 1, 0), Temporal.Beats (1, 0), key, 100))
	end
	model:apply_command (Session, command)
	say ("MIDI region \"" .. region:name () .. "\" with " .. ARDOUR.LuaAPI.note_list (model):size () .. " notes")

	local insert = instrumentOf (track)
	for _, parameter in ipairs (changed) do
		local control = findControl (insert, parameter)
		control:set_value (toHost (control, parameter, parameter.value), PBD.GroupControlDisposition.NoGroup)
	end
	settle ()
	for _, parameter in ipairs (changed) do
		say ("set " .. parameter.name .. " to " .. parameter.value)
	end

	if Session:save_state ("", false, false, false, false, false) ~= 0 then fail ("cannot save the session") end
	say ("saved " .. folder)
end

local function checkSession ()
	if not load_session (folder, sessionName) then fail ("cannot load the session in " .. folder) end
	local sampleRate = Session:nominal_sample_rate ()
	local route = Session:route_by_name (trackName)
	if route:isnil () then fail ("the reloaded session has no track \"" .. trackName .. "\"") end
	local insert = instrumentOf (route)
	say ("reloaded: track \"" .. route:name () .. "\" carries " .. format .. " \"" .. insert:plugin (0):name () .. "\"")
	settle ()
	if format == "VST3" then
		-- A VST3 parameter's control reads the plug-in's own value.
		for _, parameter in ipairs (changed) do
			local control = findControl (insert, parameter)
			local value = toPlain (control, parameter, control:get_value ())
			say (parameter.name .. " is " .. string.format ("%.3f", value))
			if math.abs (value - parameter.value) > 0.005 * (parameter.max - parameter.min) then
				fail (parameter.name .. " came back as " .. value .. ", not " .. parameter.value)
			end
		end
	else
		-- Ardour neither saves an LV2 property's value nor reads it back from the plug-in (its
		-- control shows 0 after a reload); the plug-in restores them from its own state, which
		-- the export shows.
		say ("LV2 properties are not read back by Ardour: the export shows both parameters")
	end

	local export = Session:simple_export ()
	export:set_name ("handpan-" .. string.lower (format))
	export:set_folder (exportFolder)
	export:set_range (0, 8 * sampleRate)
	-- Ardour's "WAV @ session-rate" preset.
	if not export:set_preset ("75969a1c-3133-4694-864b-a1fa50e43348") then fail ("no WAV export preset") end
	if not export:run_export () then fail ("the export failed") end
	say ("exported to " .. exportFolder)
	-- Let the engine finish the export's last cycles before anything of it is freed.
	settle ()
	settle ()
end

if mode == "create" then createSession () else checkSession () end
-- Nothing refers to the session's objects any more: let Lua free its handles while the
-- session still exists, then close it.
collectgarbage ("collect")
collectgarbage ("collect")
close_session ()
say ("ok")
