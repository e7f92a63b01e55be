-- Wireshark dissector for the Skelvane slave link: the serial line between
-- the board's micom module and the slave microcontroller.
--
-- Captures come from micom-sim --pcap, micom-slave --pcap or the shells'
-- "pcap FILE" command: pcapng, link type 147 (USER0), one record a byte on
-- the line, the direction in each record's flags (outbound: board to slave,
-- inbound: slave to board).
--
-- A capture of a lock code read (/proc/driver/keeloq) holds the board's lock
-- code, and this dissector shows its nine bytes: treat such a capture as the
-- secret it is. The tools make their captures readable by their owner alone
-- (mode 0600); a copy keeps that only where it is made so.
--
-- Frames are found in each direction's byte stream as the module's receiver
-- finds them: a six-byte window that slides one byte at a time until a head
-- 0x55 and a tail 0xFE line up; six bytes with head and tail but a wrong sum
-- are dropped together and empty the window; bytes that slide out make no
-- frame. After a 0xE5 frame from the slave with status 00 the next nine bytes
-- are the lock code's raw bytes, not frames. A frame shows in the record of
-- its last byte, with the bytes that slid out before it.
--
-- Install: copy this file into Wireshark's plugin folder
-- (~/.local/lib/wireshark/plugins), or run tshark -X lua_script:micom.lua.
-- Preference micom.confirm_byte: the confirmation byte of the 0xA3 power
-- command that the module was built with (default 0x5A).

local micom = Proto("micom", "Skelvane micom slave link")

local TO_SLAVE, TO_BOARD = 0, 1
local HEAD, TAIL = 0x55, 0xFE
local LOCKCODE_BYTES = 9

micom.prefs.confirm_byte = Pref.string("Confirmation byte", "0x5A",
	"The confirmation byte of the 0xA3 power command, as the module was built with it (0x5A, or 90)")

-- The preference as a byte; nil when it is none.
local function confirm_byte()
	local n = tonumber(micom.prefs.confirm_byte)
	if n and n >= 0 and n <= 0xFF and n == math.floor(n) then
		return n
	end
	return nil
end

local directions = { [TO_SLAVE] = "board to slave", [TO_BOARD] = "slave to board" }

local f = {
	direction = ProtoField.uint8("micom.direction", "Direction", base.DEC, directions),
	kind = ProtoField.string("micom.kind", "Kind"),
	bytes = ProtoField.bytes("micom.bytes", "Bytes", base.SPACE),
	info = ProtoField.string("micom.info", "Meaning"),
	held = ProtoField.uint8("micom.held", "Bytes held in the window"),
	head = ProtoField.uint8("micom.head", "Head", base.HEX),
	code = ProtoField.uint8("micom.code", "Code", base.HEX),
	p1 = ProtoField.uint8("micom.p1", "First parameter", base.HEX),
	p2 = ProtoField.uint8("micom.p2", "Second parameter", base.HEX),
	sum = ProtoField.uint8("micom.sum", "Sum", base.HEX),
	sum_ok = ProtoField.bool("micom.sum.ok", "Sum right"),
	tail = ProtoField.uint8("micom.tail", "Tail", base.HEX),
	value = ProtoField.int8("micom.value", "Value"),
	charger = ProtoField.int8("micom.charger", "Charger status"),
	charger_text = ProtoField.string("micom.charger.text", "Charger"),
	source = ProtoField.int8("micom.source", "Power source"),
	source_text = ProtoField.string("micom.source.text", "Power source name"),
	power_state = ProtoField.string("micom.power_state", "Power state"),
	lbo = ProtoField.int8("micom.lbo", "lbo"),
	key = ProtoField.uint8("micom.key", "Remote key byte", base.HEX),
	keycode = ProtoField.uint16("micom.keycode", "Key code (default key map)"),
	keyname = ProtoField.string("micom.keyname", "Key"),
	lock_status = ProtoField.uint8("micom.lockcode.status", "Lock code status", base.HEX),
	lock_code = ProtoField.bytes("micom.lockcode.code", "Lock code bytes", base.SPACE),
	beep_hz = ProtoField.uint16("micom.beep.hz", "Pitch (Hz)"),
	beep_ms = ProtoField.uint16("micom.beep.ms", "Duration (ms)"),
	restart = ProtoField.uint16("micom.restart", "Restart value"),
	confirmed = ProtoField.bool("micom.confirmed", "Confirmation byte right"),
}
micom.fields = {}
for _, field in pairs(f) do
	table.insert(micom.fields, field)
end

local e = {
	bad_sum = ProtoExpert.new("micom.bad_sum.expert", "Wrong sum: the six bytes are dropped together",
		expert.group.CHECKSUM, expert.severity.WARN),
	no_frame = ProtoExpert.new("micom.no_frame.expert", "Bytes that make no frame, dropped",
		expert.group.PROTOCOL, expert.severity.NOTE),
	no_direction = ProtoExpert.new("micom.no_direction.expert", "The record carries no direction",
		expert.group.PROTOCOL, expert.severity.ERROR),
}
micom.experts = { e.bad_sum, e.no_frame, e.no_direction }

-- What the module and the slave exchange ---------------------------------

-- The slave's tones: the code of index i is 10 * (i + 1).
local hz_table = { 5000, 2500, 1666, 1250, 1000, 806, 714, 625, 555, 500, 454, 416, 384,
	357, 333, 312, 294, 277, 263, 250, 238, 227, 217, 208, 200 }

local function tone_index(code)
	if code == 0 or code % 10 ~= 0 or code > 250 then
		return nil
	end
	return math.floor(code / 10)
end

local function beep_hz(code)
	local i = tone_index(code)
	return i and hz_table[i]
end

local function beep_ms(code)
	local i = tone_index(code)
	return i and 40 * i
end

-- The module's default key map: entry i serves the remote key byte 0x1D + i.
local key_map = {
	{ 0, "KEY_RESERVED" }, { 67, "KEY_F9" }, { 103, "KEY_UP" }, { 68, "KEY_F10" },
	{ 105, "KEY_LEFT" }, { 28, "KEY_ENTER" }, { 106, "KEY_RIGHT" }, { 62, "KEY_F4" },
	{ 108, "KEY_DOWN" }, { 15, "KEY_TAB" }, { 64, "KEY_F6" }, { 60, "KEY_F2" },
	{ 125, "KEY_LEFTMETA" }, { 65, "KEY_F7" }, { 1, "KEY_ESC" }, { 126, "KEY_RIGHTMETA" },
	{ 127, "KEY_COMPOSE" }, { 63, "KEY_F5" }, { 113, "KEY_MUTE" }, { 0, "KEY_RESERVED" },
}

local function default_key(byte)
	if byte < 0x1D or byte > 0x30 then
		return nil
	end
	return key_map[byte - 0x1D + 1]
end

-- As /proc/driver/charger shows a status.
local charger_texts = {
	[0] = "DC charger is plugged in and battery is charging",
	[1] = "DC charger is plugged in and battery is fully charged",
	[2] = "Unknown",
	[3] = "No DC charger, operating with battery",
}

-- As /proc/driver/power shows a source.
local source_texts = { [0] = "POWER KEY", [1] = "REMOCON", [2] = "RESTART", [3] = "CRADDLE" }

local function signed(byte)
	return byte >= 0x80 and byte - 0x100 or byte
end

local function hex(byte)
	return string.format("%02X", byte)
end

local function unknown(code, p1, p2)
	return string.format("code %02X, %02X %02X", code, p1, p2)
end

-- With the two parameter bytes when they are not the ones the module sends.
local function with_params(name, p1, p2, want1, want2)
	if p1 == want1 and p2 == want2 then
		return name
	end
	return name .. ", " .. hex(p1) .. " " .. hex(p2)
end

-- Each returns the meaning, as the board shell's trace names it, and a
-- function that adds the fields of what it means to a tree.
local function to_slave(code, p1, p2, b)
	if code == 0xC0 then
		return with_params("charger query", p1, p2, 0, 0)
	elseif code == 0xC2 then
		return with_params("power source query", p1, p2, 0, 0)
	elseif code == 0xE5 then
		return with_params("lock code query", p1, p2, 0, 0)
	elseif code == 0xE4 then
		local hz, ms = beep_hz(p1), beep_ms(p2)
		return "beep " .. (hz and hz .. " Hz" or "pitch code " .. hex(p1)) .. " " ..
			(ms and ms .. " ms" or "duration code " .. hex(p2)),
			function(t)
				if hz then t:add(f.beep_hz, b(2, 1), hz) end
				if ms then t:add(f.beep_ms, b(3, 1), ms) end
			end
	elseif code == 0xB0 then
		local value = p1 * 256 + p2
		return "restart " .. value, function(t) t:add(f.restart, b(2, 2), value) end
	elseif code == 0xA3 then
		local cb = confirm_byte()
		local ok = p1 == cb and p2 == cb
		return ok and "power command 1 (A3): confirmed"
			or "power command 1 (A3): bad confirmation " .. hex(p1) .. " " .. hex(p2),
			function(t) t:add(f.confirmed, b(2, 2), ok) end
	elseif code == 0xE2 then
		return with_params("power command 9 (E2)", p1, p2, 0, 0)
	elseif code == 0xD5 then
		return with_params("power command 4 (D5)", p1, p2, 0x33, 0)
	elseif code == 0xE0 then
		return with_params("power process check (E0)", p1, p2, 0, 0)
	end
	return unknown(code, p1, p2)
end

local function power_state(state, b)
	return function(t) t:add(f.power_state, b(1, 3), state) end
end

-- In the order in which the module's receiver tests them.
local function to_board(code, p1, p2, b)
	if code == 0xE0 and p2 == 0x01 then
		return "power event: OFF (E0)", power_state("OFF", b)
	elseif code == 0xA2 and p1 == 0x01 then
		return "power event: OFF (A2)", power_state("OFF", b)
	elseif code == 0x2A and p1 == 0x02 then
		return "power event: OFF (2A)", power_state("OFF", b)
	elseif code == 0x2B and p2 == 0x30 then
		return "power event: NAVI", power_state("NAVI", b)
	elseif code == 0xE5 then
		local adds = function(t) t:add(f.lock_status, b(3, 1)) end
		if p2 == 0x00 then
			return "lock code: status 00, nine bytes follow", adds
		elseif p2 == 0xFF then
			return "lock code: none (status FF)", adds
		end
		return "lock code: status " .. hex(p2), adds
	end
	local value = signed(p2)
	if code == 0xC2 then
		return "power source: " .. value, function(t)
			t:add(f.source, b(3, 1), value)
			t:add(f.source_text, b(3, 1), source_texts[value] or "UNKNOWN")
		end
	elseif code == 0x2A or code == 0x2B then
		local key = default_key(p2)
		if not key then
			return "remote key " .. hex(p2) .. ": outside the key map",
				function(t) t:add(f.key, b(3, 1)) end
		end
		return "remote key " .. hex(p2) .. ": " .. key[2], function(t)
			t:add(f.key, b(3, 1))
			t:add(f.keycode, b(3, 1), key[1])
			t:add(f.keyname, b(3, 1), key[2])
		end
	elseif code == 0xC0 then
		return "charger: " .. value, function(t)
			t:add(f.charger, b(3, 1), value)
			t:add(f.charger_text, b(3, 1), charger_texts[value] or "Unknown")
		end
	elseif code == 0xD0 then
		return "lbo: " .. value, function(t) t:add(f.lbo, b(3, 1), value) end
	end
	local names = { [0xA2] = "power status", [0xC1] = "usbhost status", [0xE4] = "beep status",
		[0xB0] = "restart status" }
	if names[code] then
		return names[code] .. ": " .. value, function(t) t:add(f.value, b(3, 1), value) end
	elseif code == 0xE0 then
		return "power event (E0), " .. hex(p1) .. " " .. hex(p2)
	end
	return unknown(code, p1, p2)
end

-- The codes by name, in the direction they travel.
local code_names = {
	[TO_SLAVE] = {
		[0xC0] = "charger query", [0xC2] = "power source query", [0xE5] = "lock code query",
		[0xE4] = "beep", [0xB0] = "restart", [0xA3] = "power command 1", [0xE2] = "power command 9",
		[0xD5] = "power command 4", [0xE0] = "power process check",
	},
	[TO_BOARD] = {
		[0xC0] = "charger status", [0xC1] = "usbhost status", [0xC2] = "power source",
		[0xA2] = "power status", [0xD0] = "lbo", [0xE5] = "lock code status", [0xE0] = "power event",
		[0x2A] = "remote key", [0x2B] = "remote key", [0xE4] = "beep status", [0xB0] = "restart status",
	},
}

-- Reassembly, one stream a direction --------------------------------------

-- Pieces of the stream: "frame", "bad sum", "no frame", "lock code bytes".
local function piece(kind, bytes)
	return { kind = kind, bytes = bytes }
end

local function new_stream()
	return { window = {}, noise = {}, capture_left = 0, captured = {} }
end

local streams
-- What each record completed, by record number, for the later passes.
local results

function micom.init()
	streams = { [TO_SLAVE] = new_stream(), [TO_BOARD] = new_stream() }
	results = {}
end

local function take_noise(s, out)
	if #s.noise > 0 then
		table.insert(out, piece("no frame", s.noise))
		s.noise = {}
	end
end

local function push(s, direction, byte, out)
	if s.capture_left > 0 then
		table.insert(s.captured, byte)
		s.capture_left = s.capture_left - 1
		if s.capture_left == 0 then
			table.insert(out, piece("lock code bytes", s.captured))
			s.captured = {}
		end
		return
	end
	local w = s.window
	table.insert(w, byte)
	if #w < 6 then
		return
	end
	if w[1] == HEAD and w[6] == TAIL then
		s.window = {}
		take_noise(s, out)
		if w[5] == (w[2] + w[3] + w[4]) % 256 then
			table.insert(out, piece("frame", w))
			if direction == TO_BOARD and w[2] == 0xE5 and w[4] == 0x00 then
				s.capture_left = LOCKCODE_BYTES
			end
		else
			table.insert(out, piece("bad sum", w))
		end
		return
	end
	table.insert(s.noise, table.remove(w, 1))
end

-- Display -------------------------------------------------------------------

local function as_tvb(bytes, name)
	local ba = ByteArray.new()
	ba:set_size(#bytes)
	for i, v in ipairs(bytes) do
		ba:set_index(i - 1, v)
	end
	return ba:tvb(name)
end

local function hex_string(bytes)
	local parts = {}
	for _, v in ipairs(bytes) do
		table.insert(parts, hex(v))
	end
	return table.concat(parts, " ")
end

local function meaning(p, direction, b)
	if p.kind ~= "frame" then
		return p.kind
	end
	local code, p1, p2 = p.bytes[2], p.bytes[3], p.bytes[4]
	if direction == TO_SLAVE then
		return to_slave(code, p1, p2, b)
	end
	return to_board(code, p1, p2, b)
end

local function show(p, direction, tree)
	local b = as_tvb(p.bytes, p.kind == "frame" and "micom frame" or "micom " .. p.kind)
	local text, add_meaning = meaning(p, direction, b)
	local t = tree:add(micom, b(), "Skelvane micom, " .. directions[direction] .. ": " .. text)
	t:add(f.direction, direction):set_generated()
	t:add(f.kind, p.kind):set_generated()
	t:add(f.bytes, b())
	t:add(f.info, b(), text)
	if p.kind == "frame" or p.kind == "bad sum" then
		t:add(f.head, b(0, 1))
		t:add(f.code, b(1, 1)):append_text(" (" .. (code_names[direction][p.bytes[2]] or "unknown") .. ")")
		t:add(f.p1, b(2, 1))
		t:add(f.p2, b(3, 1))
		t:add(f.sum, b(4, 1))
		t:add(f.sum_ok, b(4, 1), p.kind == "frame"):set_generated()
		t:add(f.tail, b(5, 1))
		if add_meaning then
			add_meaning(t)
		end
	end
	if p.kind == "bad sum" then
		t:add_proto_expert_info(e.bad_sum)
	elseif p.kind == "no frame" then
		t:add_proto_expert_info(e.no_frame)
	elseif p.kind == "lock code bytes" then
		t:add(f.lock_code, b())
	end
	return (direction == TO_SLAVE and "-> " or "<- ") .. hex_string(p.bytes) .. "  " .. text
end

function micom.dissector(tvb, pinfo, tree)
	pinfo.cols.protocol = "MICOM"
	local direction = pinfo.p2p_dir
	if direction ~= TO_SLAVE and direction ~= TO_BOARD then
		local t = tree:add(micom, tvb())
		t:add_proto_expert_info(e.no_direction)
		pinfo.cols.info:set("byte without a direction")
		return tvb:len()
	end
	local r = results[pinfo.number]
	if not pinfo.visited or not r then
		local s = streams[direction]
		r = { pieces = {} }
		for i = 0, tvb:len() - 1 do
			push(s, direction, tvb(i, 1):uint(), r.pieces)
		end
		r.held = #s.window
		r.capture_left = s.capture_left
		results[pinfo.number] = r
	end

	local lines = {}
	for _, p in ipairs(r.pieces) do
		table.insert(lines, show(p, direction, tree))
	end
	if #lines == 0 then
		local t = tree:add(micom, tvb(), "Skelvane micom, " .. directions[direction])
		t:add(f.direction, direction):set_generated()
		if r.capture_left > 0 then
			lines[1] = string.format("lock code byte, %d to come", r.capture_left)
		else
			t:add(f.held, r.held):set_generated()
			lines[1] = string.format("%d of 6 bytes in the window", r.held)
		end
		lines[1] = (direction == TO_SLAVE and "-> " or "<- ") .. lines[1]
	end
	pinfo.cols.info:set(table.concat(lines, "; "))
	return tvb:len()
end

DissectorTable.get("wtap_encap"):add(wtap.USER0, micom)
