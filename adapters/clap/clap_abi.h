// The CLAP 1.2.5 plug-in interface, as far as this library and its host tool
// use it: C structures with their members in the published order and types,
// extension and factory ids, event types and flags. Layouts are the same on
// x86-64 Windows and Linux; the assertions below pin every size and offset
// that a host relies on.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(_WIN32)
// The calling convention is part of every function pointer type below, so a callback defined
// without CLAP_ABI may fail to match on a target where conventions differ. On x86-64 Windows there
// is one default convention and __cdecl changes nothing.
#define CLAP_ABI __cdecl
#define CLAP_EXPORT __declspec(dllexport)
#else
#define CLAP_ABI
// Keeps a marked symbol visible to the host's loader even when the library is built with hidden
// visibility.
#define CLAP_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {

typedef uint32_t clap_id;
// The largest 32-bit value means "no id", so no port, parameter or configuration may use it as its
// own.
static constexpr clap_id CLAP_INVALID_ID = UINT32_MAX;
// Counts the terminating null, so a name has room for 255 bytes of text. The arrays lie inside the
// structures, so another size would move every member after them.
static constexpr uint32_t CLAP_NAME_SIZE = 256;
static constexpr uint32_t CLAP_PATH_SIZE = 1024;

// Twelve bytes with 4-byte alignment. Where a pointer comes next, four bytes of padding bring it
// to offset 16, as in the entry, the descriptors, the host and the preset indexer.
typedef struct clap_version {
    uint32_t major;
    uint32_t minor;
    uint32_t revision;
} clap_version_t;

static constexpr clap_version_t CLAP_VERSION = {1, 2, 5};
// A host or plug-in of major version 0 predates the stable interface.
inline bool clap_version_is_compatible(clap_version_t v) { return v.major >= 1; }

// ---- entry and plug-in factory
typedef struct clap_plugin_entry {
    clap_version_t clap_version;
    // The first call into the library, made before any get_factory; deinit is its counterpart.
    // With the padded version in front the four parts end at 16 + 3 * 8 = 40 bytes.
    bool(CLAP_ABI* init)(const char* plugin_path);
    void(CLAP_ABI* deinit)(void);
    // Returns an untyped pointer that the caller casts by the id it asked for, so a factory must
    // be returned only for its own id. Null means the factory is not offered.
    const void*(CLAP_ABI* get_factory)(const char* factory_id);
} clap_plugin_entry_t;

// Holds pointers only, so the strings must live as long as the descriptor is in use. `features`
// has no count beside it and ends with a null pointer. Size: 16 + 9 * 8 = 88.
typedef struct clap_plugin_descriptor {
    clap_version_t clap_version;
    const char* id;
    const char* name;
    const char* vendor;
    const char* url;
    const char* manual_url;
    const char* support_url;
    const char* version;
    const char* description;
    const char* const* features;
} clap_plugin_descriptor_t;

// Declared ahead because the factory names both types before their definitions below.
struct clap_host;
struct clap_plugin;

static constexpr char CLAP_PLUGIN_FACTORY_ID[] = "clap.plugin-factory";

// Descriptors are listed by index, from 0 to the count less one, but a plug-in is created by its
// id string. The created object still needs its init call before it is used otherwise.
typedef struct clap_plugin_factory {
    uint32_t(CLAP_ABI* get_plugin_count)(const struct clap_plugin_factory* factory);
    const clap_plugin_descriptor_t*(CLAP_ABI* get_plugin_descriptor)(const struct clap_plugin_factory* factory,
                                                                     uint32_t index);
    const struct clap_plugin*(CLAP_ABI* create_plugin)(const struct clap_plugin_factory* factory,
                                                       const struct clap_host* host, const char* plugin_id);
} clap_plugin_factory_t;

// ---- host and plug-in
typedef struct clap_host {
    clap_version_t clap_version;
    // Belongs to the host. The plug-in leaves it alone and passes the whole clap_host pointer back
    // in each call, from which the host finds its own object.
    void* host_data;
    const char* name;
    const char* vendor;
    const char* url;
    const char* version;
    // The result is cast to the structure that goes with the id, and it is null when the host
    // lacks the extension, so each optional host structure below needs a null check before use.
    const void*(CLAP_ABI* get_extension)(const struct clap_host* host, const char* extension_id);
    void(CLAP_ABI* request_restart)(const struct clap_host* host);
    void(CLAP_ABI* request_process)(const struct clap_host* host);
    void(CLAP_ABI* request_callback)(const struct clap_host* host);
} clap_host_t;

// ---- events
typedef struct clap_event_header {
    // Size of the whole event with this header, not of the header alone: 40 for a note, 56 for a
    // parameter value. It lets a reader step over or copy an event whose type it does not know.
    uint32_t size;
    // Sample offset within the current block, so it stays below frames_count during processing.
    uint32_t time;
    // Has to be checked together with `type`: the numbers below have their meaning only in space
    // 0, and another space may use 5 for something else.
    uint16_t space_id;
    uint16_t type;
    uint32_t flags;
} clap_event_header_t;

static constexpr uint16_t CLAP_CORE_EVENT_SPACE_ID = 0;

// The values are part of the binary interface and travel in `type`, so they can be neither
// renumbered nor reused.
enum {
    CLAP_EVENT_NOTE_ON = 0,
    CLAP_EVENT_NOTE_OFF = 1,
    CLAP_EVENT_NOTE_CHOKE = 2,
    CLAP_EVENT_NOTE_END = 3,
    CLAP_EVENT_NOTE_EXPRESSION = 4,
    CLAP_EVENT_PARAM_VALUE = 5,
    CLAP_EVENT_PARAM_MOD = 6,
    CLAP_EVENT_PARAM_GESTURE_BEGIN = 7,
    CLAP_EVENT_PARAM_GESTURE_END = 8,
    CLAP_EVENT_TRANSPORT = 9,
    CLAP_EVENT_MIDI = 10,
    CLAP_EVENT_MIDI_SYSEX = 11,
    CLAP_EVENT_MIDI2 = 12,
};

// The two-byte port_index, channel and key lie at 20, 22 and 24. Six bytes of padding then bring
// the double to 32. A value of -1 in note_id, port_index, channel or key matches any.
typedef struct clap_event_note {
    clap_event_header_t header;
    int32_t note_id;
    int16_t port_index;
    int16_t channel;
    int16_t key;
    double velocity;
} clap_event_note_t;

// Padding falls in two places: four bytes after param_id (16 to 20) to align the cookie at 24, and
// six after key (40 to 42) to align the value at 48. The size is 56.
typedef struct clap_event_param_value {
    clap_event_header_t header;
    clap_id param_id;
    // Hands back the cookie from clap_param_info, as a shortcut to the parameter. It may be null,
    // so finding the parameter by param_id has to work as well.
    void* cookie;
    int32_t note_id;
    int16_t port_index;
    int16_t channel;
    int16_t key;
    double value;
} clap_event_param_value_t;

// Has no 8-byte member, so its alignment is 4 and it ends at 16 + 4 = 20 without padding. Begin
// and end share this structure; only header.type tells them apart.
typedef struct clap_event_param_gesture {
    clap_event_header_t header;
    clap_id param_id;
} clap_event_param_gesture_t;

typedef int64_t clap_beattime;
typedef int64_t clap_sectime;
// Positions are fixed-point with 31 fraction bits: 2.5 beats are 2.5 * 2147483648 = 5368709120.
// Divide by the factor as a double, or the fraction is lost. The LL matters, since 1 << 31 does
// not fit a positive 32-bit int.
static constexpr int64_t CLAP_BEATTIME_FACTOR = 1LL << 31;
static constexpr int64_t CLAP_SECTIME_FACTOR = 1LL << 31;

// The HAS bits tell which members of the transport are filled in. Tempo, positions and time
// signature must not be read while their bit is clear.
enum {
    CLAP_TRANSPORT_HAS_TEMPO = 1 << 0,
    CLAP_TRANSPORT_HAS_BEATS_TIMELINE = 1 << 1,
    CLAP_TRANSPORT_HAS_SECONDS_TIMELINE = 1 << 2,
    CLAP_TRANSPORT_HAS_TIME_SIGNATURE = 1 << 3,
    CLAP_TRANSPORT_IS_PLAYING = 1 << 4,
    CLAP_TRANSPORT_IS_RECORDING = 1 << 5,
    CLAP_TRANSPORT_IS_LOOP_ACTIVE = 1 << 6,
    CLAP_TRANSPORT_IS_WITHIN_PRE_ROLL = 1 << 7,
};

typedef struct clap_event_transport {
    clap_event_header_t header;
    // Holds the CLAP_TRANSPORT bits; header.flags is a separate member with another meaning. It
    // ends at 20, so four bytes of padding precede the 8-byte positions from 24 on.
    uint32_t flags;
    clap_beattime song_pos_beats;
    clap_sectime song_pos_seconds;
    double tempo;
    double tempo_inc;
    clap_beattime loop_start_beats;
    clap_beattime loop_end_beats;
    clap_sectime loop_start_seconds;
    clap_sectime loop_end_seconds;
    clap_beattime bar_start;
    int32_t bar_number;
    uint16_t tsig_num;
    uint16_t tsig_denom;
} clap_event_transport_t;

// The data starts at 16 + 2 = 18 and ends at 21, and the 4-byte alignment of the header rounds the
// size up to 24. The last three bytes carry nothing.
typedef struct clap_event_midi {
    clap_event_header_t header;
    uint16_t port_index;
    uint8_t data[3];
} clap_event_midi_t;

// A list seen through callbacks: the reader asks for size() and then for get(0) up to get(size -
// 1). Each result points to a header only; the cast to a full event comes after space_id and type
// have been checked.
typedef struct clap_input_events {
    void* ctx;
    uint32_t(CLAP_ABI* size)(const struct clap_input_events* list);
    const clap_event_header_t*(CLAP_ABI* get)(const struct clap_input_events* list, uint32_t index);
} clap_input_events_t;

typedef struct clap_output_events {
    void* ctx;
    // May refuse an event. On false the event has not reached the host, so the sender must not
    // count it as delivered.
    bool(CLAP_ABI* try_push)(const struct clap_output_events* list, const clap_event_header_t* event);
} clap_output_events_t;

// ---- processing
typedef struct clap_audio_buffer {
    // Channel pointers first, then samples: data32[1][0] is the first sample of the second
    // channel. A block uses either data32 or data64, so the one about to be read has to be checked
    // for null.
    float** data32;
    double** data64;
    uint32_t channel_count;
    uint32_t latency;
    // Bit n stands for channel n, so 0x3 says that the first two channels each hold one value
    // throughout the block. It is only a hint; the buffer still has to hold the samples.
    uint64_t constant_mask;
} clap_audio_buffer_t;

// The 4-byte frames_count at 8 is followed by padding, so transport lies at 16. The two counts at
// 40 and 44 share one 8-byte slot, and the event lists follow at 48 and 56.
typedef struct clap_process {
    int64_t steady_time;
    uint32_t frames_count;
    // May be null when the host has no transport, so it needs a check before any of its flags are
    // read.
    const clap_event_transport_t* transport;
    const clap_audio_buffer_t* audio_inputs;
    clap_audio_buffer_t* audio_outputs;
    uint32_t audio_inputs_count;
    uint32_t audio_outputs_count;
    const clap_input_events_t* in_events;
    const clap_output_events_t* out_events;
} clap_process_t;

typedef int32_t clap_process_status;
// Error is 0, so a status that was merely zeroed reads as a failure and not as success.
enum {
    CLAP_PROCESS_ERROR = 0,
    CLAP_PROCESS_CONTINUE = 1,
    CLAP_PROCESS_CONTINUE_IF_NOT_QUIET = 2,
    CLAP_PROCESS_TAIL = 3,
    CLAP_PROCESS_SLEEP = 4,
};

// Two pointers and ten functions, 12 * 8 = 96 bytes. The host calls by position, so exchanging two
// members of the same type would still compile and pass a check of the size alone.
typedef struct clap_plugin {
    const clap_plugin_descriptor_t* desc;
    // The plug-in's own object. The callbacks are plain C functions without `this` and find their
    // instance through this pointer.
    void* plugin_data;
    bool(CLAP_ABI* init)(const struct clap_plugin* plugin);
    void(CLAP_ABI* destroy)(const struct clap_plugin* plugin);
    // Comes after init and before start_processing; the frame range given here bounds frames_count
    // in the later process calls. The way back is stop_processing, deactivate, destroy.
    bool(CLAP_ABI* activate)(const struct clap_plugin* plugin, double sample_rate, uint32_t min_frames_count,
                             uint32_t max_frames_count);
    void(CLAP_ABI* deactivate)(const struct clap_plugin* plugin);
    bool(CLAP_ABI* start_processing)(const struct clap_plugin* plugin);
    void(CLAP_ABI* stop_processing)(const struct clap_plugin* plugin);
    void(CLAP_ABI* reset)(const struct clap_plugin* plugin);
    clap_process_status(CLAP_ABI* process)(const struct clap_plugin* plugin, const clap_process_t* process);
    const void*(CLAP_ABI* get_extension)(const struct clap_plugin* plugin, const char* id);
    void(CLAP_ABI* on_main_thread)(const struct clap_plugin* plugin);
} clap_plugin_t;

// ---- audio ports
static constexpr char CLAP_EXT_AUDIO_PORTS[] = "clap.audio-ports";
static constexpr char CLAP_PORT_MONO[] = "mono";
static constexpr char CLAP_PORT_STEREO[] = "stereo";
static constexpr char CLAP_PORT_SURROUND[] = "surround";
enum { CLAP_AUDIO_PORT_IS_MAIN = 1 << 0 };

// With the name inside, flags lie at 4 + 256 = 260 and channel_count at 264. Four bytes of padding
// put port_type at 272, and four more after in_place_pair round the size up to 288.
typedef struct clap_audio_port_info {
    clap_id id;
    char name[CLAP_NAME_SIZE];
    uint32_t flags;
    uint32_t channel_count;
    const char* port_type;
    // Id of the port on the other side that may share its buffer with this one, or CLAP_INVALID_ID
    // for none.
    clap_id in_place_pair;
} clap_audio_port_info_t;

// The usual pattern of the listings here: count gives the number, and get fills the caller's
// structure for an index below it and returns false otherwise. Inputs and outputs are numbered
// separately.
typedef struct clap_plugin_audio_ports {
    uint32_t(CLAP_ABI* count)(const clap_plugin_t* plugin, bool is_input);
    bool(CLAP_ABI* get)(const clap_plugin_t* plugin, uint32_t index, bool is_input, clap_audio_port_info_t* info);
} clap_plugin_audio_ports_t;

static constexpr char CLAP_EXT_AUDIO_PORTS_CONFIG[] = "clap.audio-ports-config";

// Each bool takes one byte and three of padding: has_main_input at 268 puts its channel count at
// 272, and has_main_output at 288 puts the other at 292. The port types at 280 and 296 are 8-byte
// aligned.
typedef struct clap_audio_ports_config {
    clap_id id;
    char name[CLAP_NAME_SIZE];
    uint32_t input_port_count;
    uint32_t output_port_count;
    bool has_main_input;
    uint32_t main_input_channel_count;
    const char* main_input_port_type;
    bool has_main_output;
    uint32_t main_output_channel_count;
    const char* main_output_port_type;
} clap_audio_ports_config_t;

typedef struct clap_plugin_audio_ports_config {
    uint32_t(CLAP_ABI* count)(const clap_plugin_t* plugin);
    bool(CLAP_ABI* get)(const clap_plugin_t* plugin, uint32_t index, clap_audio_ports_config_t* config);
    // Takes the id from clap_audio_ports_config and not the index given to get. The two may
    // differ, so one must not stand in for the other.
    bool(CLAP_ABI* select)(const clap_plugin_t* plugin, clap_id config_id);
} clap_plugin_audio_ports_config_t;

// ---- note ports
static constexpr char CLAP_EXT_NOTE_PORTS[] = "clap.note-ports";
enum { CLAP_NOTE_DIALECT_CLAP = 1 << 0, CLAP_NOTE_DIALECT_MIDI = 1 << 1 };

// Here the name comes last and nothing needs 8-byte alignment: 3 * 4 + 256 = 268, without padding.
// supported_dialects may combine several bits, while preferred_dialect names one of them.
typedef struct clap_note_port_info {
    clap_id id;
    uint32_t supported_dialects;
    uint32_t preferred_dialect;
    char name[CLAP_NAME_SIZE];
} clap_note_port_info_t;

typedef struct clap_plugin_note_ports {
    uint32_t(CLAP_ABI* count)(const clap_plugin_t* plugin, bool is_input);
    bool(CLAP_ABI* get)(const clap_plugin_t* plugin, uint32_t index, bool is_input, clap_note_port_info_t* info);
} clap_plugin_note_ports_t;

// ---- parameters
static constexpr char CLAP_EXT_PARAMS[] = "clap.params";
enum {
    CLAP_PARAM_IS_STEPPED = 1 << 0,
    CLAP_PARAM_IS_PERIODIC = 1 << 1,
    CLAP_PARAM_IS_HIDDEN = 1 << 2,
    CLAP_PARAM_IS_READONLY = 1 << 3,
    CLAP_PARAM_IS_BYPASS = 1 << 4,
    CLAP_PARAM_IS_AUTOMATABLE = 1 << 5,
};
enum { CLAP_PARAM_RESCAN_VALUES = 1 << 0, CLAP_PARAM_RESCAN_TEXT = 1 << 1, CLAP_PARAM_RESCAN_INFO = 1 << 2 };

// The two arrays make this large: name at 16, module at 16 + 256 = 272, and the three doubles from
// 272 + 1024 = 1296, for 1320 bytes in all.
typedef struct clap_param_info {
    clap_id id;
    uint32_t flags;
    void* cookie;
    char name[CLAP_NAME_SIZE];
    char module[CLAP_PATH_SIZE];
    double min_value;
    double max_value;
    double default_value;
} clap_param_info_t;

// Only get_info takes an index; the other calls that name a parameter take its id. An id should
// therefore stay the same between versions, while the index may change.
typedef struct clap_plugin_params {
    uint32_t(CLAP_ABI* count)(const clap_plugin_t* plugin);
    bool(CLAP_ABI* get_info)(const clap_plugin_t* plugin, uint32_t param_index, clap_param_info_t* param_info);
    bool(CLAP_ABI* get_value)(const clap_plugin_t* plugin, clap_id param_id, double* out_value);
    // The capacity is in bytes and includes the terminating null, so longer text has to be cut to
    // capacity - 1 bytes.
    bool(CLAP_ABI* value_to_text)(const clap_plugin_t* plugin, clap_id param_id, double value, char* out_buffer,
                                  uint32_t out_buffer_capacity);
    bool(CLAP_ABI* text_to_value)(const clap_plugin_t* plugin, clap_id param_id, const char* param_value_text,
                                  double* out_value);
    // Carries parameter events while no process call does. It uses the same event lists, so both
    // paths can share one event reader.
    void(CLAP_ABI* flush)(const clap_plugin_t* plugin, const clap_input_events_t* in, const clap_output_events_t* out);
} clap_plugin_params_t;

typedef struct clap_host_params {
    void(CLAP_ABI* rescan)(const clap_host_t* host, uint32_t flags);
    void(CLAP_ABI* clear)(const clap_host_t* host, clap_id param_id, uint32_t flags);
    void(CLAP_ABI* request_flush)(const clap_host_t* host);
} clap_host_params_t;

// ---- state
static constexpr char CLAP_EXT_STATE[] = "clap.state";

// read may deliver fewer bytes than asked for, with 0 at the end of the stream and a negative
// value on error. The reader therefore loops until it has everything or meets one of these.
typedef struct clap_istream {
    void* ctx;
    int64_t(CLAP_ABI* read)(const struct clap_istream* stream, void* buffer, uint64_t size);
} clap_istream_t;

// write may take only part of the data: if 400 of 1000 bytes are taken, the next call starts at
// byte 400 with 600 left. A negative result is an error.
typedef struct clap_ostream {
    void* ctx;
    int64_t(CLAP_ABI* write)(const struct clap_ostream* stream, const void* buffer, uint64_t size);
} clap_ostream_t;

typedef struct clap_plugin_state {
    bool(CLAP_ABI* save)(const clap_plugin_t* plugin, const clap_ostream_t* stream);
    bool(CLAP_ABI* load)(const clap_plugin_t* plugin, const clap_istream_t* stream);
} clap_plugin_state_t;

typedef struct clap_host_state {
    void(CLAP_ABI* mark_dirty)(const clap_host_t* host);
} clap_host_state_t;

// ---- latency and tail
static constexpr char CLAP_EXT_LATENCY[] = "clap.latency";
typedef struct clap_plugin_latency {
    uint32_t(CLAP_ABI* get)(const clap_plugin_t* plugin);
} clap_plugin_latency_t;
typedef struct clap_host_latency {
    void(CLAP_ABI* changed)(const clap_host_t* host);
} clap_host_latency_t;

// ---- thread check: the host tells which of its threads is calling
static constexpr char CLAP_EXT_THREAD_CHECK[] = "clap.thread-check";
typedef struct clap_host_thread_check {
    bool(CLAP_ABI* is_main_thread)(const clap_host_t* host);
    bool(CLAP_ABI* is_audio_thread)(const clap_host_t* host);
} clap_host_thread_check_t;

static constexpr char CLAP_EXT_TAIL[] = "clap.tail";
typedef struct clap_plugin_tail {
    uint32_t(CLAP_ABI* get)(const clap_plugin_t* plugin);
} clap_plugin_tail_t;

// ---- GUI: an embedded window (only "win32" is used) and the host's side
static constexpr char CLAP_EXT_GUI[] = "clap.gui";
static constexpr char CLAP_WINDOW_API_WIN32[] = "win32";

// `api` tells which member of the union holds the handle. Compare its text and not the pointer,
// since the host has its own copy of the string. Every member is 8 bytes, so the union at 8 gives
// a size of 16 on either platform.
typedef struct clap_window {
    const char* api;
    union {
        void* cocoa;
        uint64_t x11;
        void* win32;
        void* ptr;
    };
} clap_window_t;

// Three one-byte bools and one byte of padding put the first ratio number at 4. The ratio counts
// only when preserve_aspect_ratio is set.
typedef struct clap_gui_resize_hints {
    bool can_resize_horizontally;
    bool can_resize_vertically;
    bool preserve_aspect_ratio;
    uint32_t aspect_ratio_width;
    uint32_t aspect_ratio_height;
} clap_gui_resize_hints_t;

// Fifteen functions, 15 * 8 = 120 bytes. A member's offset is its position times 8: set_parent is
// number 10 counted from 0 and so lies at 80.
typedef struct clap_plugin_gui {
    bool(CLAP_ABI* is_api_supported)(const clap_plugin_t* plugin, const char* api, bool is_floating);
    bool(CLAP_ABI* get_preferred_api)(const clap_plugin_t* plugin, const char** api, bool* is_floating);
    // Precedes the size, parent and show calls, which all need an existing GUI; destroy ends that
    // span, and create may then come again.
    bool(CLAP_ABI* create)(const clap_plugin_t* plugin, const char* api, bool is_floating);
    void(CLAP_ABI* destroy)(const clap_plugin_t* plugin);
    bool(CLAP_ABI* set_scale)(const clap_plugin_t* plugin, double scale);
    bool(CLAP_ABI* get_size)(const clap_plugin_t* plugin, uint32_t* width, uint32_t* height);
    bool(CLAP_ABI* can_resize)(const clap_plugin_t* plugin);
    bool(CLAP_ABI* get_resize_hints)(const clap_plugin_t* plugin, clap_gui_resize_hints_t* hints);
    // Both numbers go in and out: the host passes a size it would like, and the plug-in replaces
    // it with the nearest one it can take.
    bool(CLAP_ABI* adjust_size)(const clap_plugin_t* plugin, uint32_t* width, uint32_t* height);
    bool(CLAP_ABI* set_size)(const clap_plugin_t* plugin, uint32_t width, uint32_t height);
    bool(CLAP_ABI* set_parent)(const clap_plugin_t* plugin, const clap_window_t* window);
    bool(CLAP_ABI* set_transient)(const clap_plugin_t* plugin, const clap_window_t* window);
    void(CLAP_ABI* suggest_title)(const clap_plugin_t* plugin, const char* title);
    bool(CLAP_ABI* show)(const clap_plugin_t* plugin);
    bool(CLAP_ABI* hide)(const clap_plugin_t* plugin);
} clap_plugin_gui_t;

typedef struct clap_host_gui {
    void(CLAP_ABI* resize_hints_changed)(const clap_host_t* host);
    // True means that the host accepted the request, so a false result must leave the plug-in at
    // its old size.
    bool(CLAP_ABI* request_resize)(const clap_host_t* host, uint32_t width, uint32_t height);
    bool(CLAP_ABI* request_show)(const clap_host_t* host);
    bool(CLAP_ABI* request_hide)(const clap_host_t* host);
    void(CLAP_ABI* closed)(const clap_host_t* host, bool was_destroyed);
} clap_host_gui_t;

// ---- context menu: the host's menu for a parameter
static constexpr char CLAP_EXT_CONTEXT_MENU[] = "clap.context-menu/1";
enum {
    CLAP_CONTEXT_MENU_TARGET_KIND_GLOBAL = 0,
    CLAP_CONTEXT_MENU_TARGET_KIND_PARAM = 1,
};

typedef struct clap_context_menu_target {
    // Decides whether `id` counts: for a parameter target it is the parameter's id, for a global
    // target it has no meaning.
    uint32_t kind;
    clap_id id;
} clap_context_menu_target_t;

// Only passed through; this library never builds a menu of its own.
typedef struct clap_context_menu_builder clap_context_menu_builder_t;

typedef struct clap_host_context_menu {
    bool(CLAP_ABI* populate)(const clap_host_t* host, const clap_context_menu_target_t* target,
                             const clap_context_menu_builder_t* builder);
    bool(CLAP_ABI* perform)(const clap_host_t* host, const clap_context_menu_target_t* target, clap_id action_id);
    bool(CLAP_ABI* can_popup)(const clap_host_t* host);
    bool(CLAP_ABI* popup)(const clap_host_t* host, const clap_context_menu_target_t* target, int32_t screen_index,
                          int32_t x, int32_t y);
} clap_host_context_menu_t;

// ---- track info
static constexpr char CLAP_EXT_TRACK_INFO[] = "clap.track-info/1";
// Older name of the same extension. A host may know only one of the two, so both ids have to lead
// to the same structure.
static constexpr char CLAP_EXT_TRACK_INFO_COMPAT[] = "clap.track-info.draft/1";
// The first three bits tell which members of clap_track_info are filled in; the other three
// describe the track itself.
enum {
    CLAP_TRACK_INFO_HAS_TRACK_NAME = 1 << 0,
    CLAP_TRACK_INFO_HAS_TRACK_COLOR = 1 << 1,
    CLAP_TRACK_INFO_HAS_AUDIO_CHANNEL = 1 << 2,
    CLAP_TRACK_INFO_IS_FOR_RETURN_TRACK = 1 << 3,
    CLAP_TRACK_INFO_IS_FOR_BUS = 1 << 4,
    CLAP_TRACK_INFO_IS_FOR_MASTER = 1 << 5,
};

// Four single bytes with alpha first. Read as one little-endian 32-bit number, alpha would be the
// lowest byte, so the color should be taken member by member.
typedef struct clap_color {
    uint8_t alpha;
    uint8_t red;
    uint8_t green;
    uint8_t blue;
} clap_color_t;

// The 8-byte flags put the name at 8 and the color at 264. The channel count at 268 fills the
// slot, so the port type follows at 272 without padding.
typedef struct clap_track_info {
    uint64_t flags;
    char name[CLAP_NAME_SIZE];
    clap_color_t color;
    int32_t audio_channel_count;
    const char* audio_port_type;
} clap_track_info_t;

typedef struct clap_plugin_track_info {
    // Carries no data. The plug-in fetches the new values through clap_host_track_info.get.
    void(CLAP_ABI* changed)(const clap_plugin_t* plugin);
} clap_plugin_track_info_t;

typedef struct clap_host_track_info {
    bool(CLAP_ABI* get)(const clap_host_t* host, clap_track_info_t* info);
} clap_host_track_info_t;

// ---- project location
static constexpr char CLAP_EXT_PROJECT_LOCATION[] = "clap.project-location/2";
// The kinds start at 1, so a zeroed element names none of them.
enum {
    CLAP_PROJECT_LOCATION_PROJECT = 1,
    CLAP_PROJECT_LOCATION_TRACK_GROUP = 2,
    CLAP_PROJECT_LOCATION_TRACK = 3,
    CLAP_PROJECT_LOCATION_DEVICE = 4,
    CLAP_PROJECT_LOCATION_NESTED_DEVICE_CHAIN = 5,
};
enum { CLAP_PROJECT_LOCATION_HAS_INDEX = 1 << 0, CLAP_PROJECT_LOCATION_HAS_COLOR = 1 << 1 };

// Needs no padding: id at 20, name at 20 + 1024 = 1044, color at 1044 + 256 = 1300. The size 1304
// is a multiple of 8, so elements can follow one another in the path array.
typedef struct clap_project_location_element {
    uint64_t flags;
    uint32_t kind;
    uint32_t track_kind;
    uint32_t index;
    char id[CLAP_PATH_SIZE];
    char name[CLAP_NAME_SIZE];
    clap_color_t color;
} clap_project_location_element_t;

typedef struct clap_plugin_project_location {
    void(CLAP_ABI* set)(const clap_plugin_t* plugin, const clap_project_location_element_t* path,
                        uint32_t num_elements);
} clap_plugin_project_location_t;

// ---- gain-adjustment metering
static constexpr char CLAP_EXT_GAIN_ADJUSTMENT_METERING[] = "clap.gain-adjustment-metering/0";
typedef struct clap_plugin_gain_adjustment_metering {
    double(CLAP_ABI* get)(const clap_plugin_t* plugin);
} clap_plugin_gain_adjustment_metering_t;

// ---- preset discovery
static constexpr char CLAP_PRESET_DISCOVERY_FACTORY_ID[] = "clap.preset-discovery-factory/2";
// Draft name of the same factory; a host that asks for it expects the same structure.
static constexpr char CLAP_PRESET_DISCOVERY_FACTORY_ID_COMPAT[] = "clap.preset-discovery-factory/draft-2";

enum { CLAP_PRESET_DISCOVERY_LOCATION_FILE = 0, CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN = 1 };
enum {
    CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT = 1 << 0,
    CLAP_PRESET_DISCOVERY_IS_USER_CONTENT = 1 << 1,
    CLAP_PRESET_DISCOVERY_IS_DEMO_CONTENT = 1 << 2,
    CLAP_PRESET_DISCOVERY_IS_FAVORITE = 1 << 3,
};

typedef uint64_t clap_timestamp;

// An id is unique only within its plug-in format, so `abi` has to be compared along with `id`.
typedef struct clap_universal_plugin_id {
    const char* abi;
    const char* id;
} clap_universal_plugin_id_t;

// Filled in as a sequence: begin_preset opens a preset, and the calls after it describe that
// preset until the next begin_preset. One pointer and ten functions make 88 bytes.
typedef struct clap_preset_discovery_metadata_receiver {
    void* receiver_data;
    void(CLAP_ABI* on_error)(const struct clap_preset_discovery_metadata_receiver* receiver, int32_t os_error,
                             const char* error_message);
    // False tells the provider to stop reading this file. load_key picks one preset out of a file
    // that holds several.
    bool(CLAP_ABI* begin_preset)(const struct clap_preset_discovery_metadata_receiver* receiver, const char* name,
                                 const char* load_key);
    void(CLAP_ABI* add_plugin_id)(const struct clap_preset_discovery_metadata_receiver* receiver,
                                  const clap_universal_plugin_id_t* plugin_id);
    void(CLAP_ABI* set_soundpack_id)(const struct clap_preset_discovery_metadata_receiver* receiver,
                                     const char* soundpack_id);
    void(CLAP_ABI* set_flags)(const struct clap_preset_discovery_metadata_receiver* receiver, uint32_t flags);
    void(CLAP_ABI* add_creator)(const struct clap_preset_discovery_metadata_receiver* receiver, const char* creator);
    void(CLAP_ABI* set_description)(const struct clap_preset_discovery_metadata_receiver* receiver,
                                    const char* description);
    void(CLAP_ABI* set_timestamps)(const struct clap_preset_discovery_metadata_receiver* receiver,
                                   clap_timestamp creation_time, clap_timestamp modification_time);
    void(CLAP_ABI* add_feature)(const struct clap_preset_discovery_metadata_receiver* receiver, const char* feature);
    void(CLAP_ABI* add_extra_info)(const struct clap_preset_discovery_metadata_receiver* receiver, const char* key,
                                   const char* value);
} clap_preset_discovery_metadata_receiver_t;

typedef struct clap_preset_discovery_filetype {
    const char* name;
    const char* description;
    const char* file_extension;
} clap_preset_discovery_filetype_t;

// Both 4-byte members stand before a pointer and are padded to 8, so the four members lie at 0, 8,
// 16 and 24.
typedef struct clap_preset_discovery_location {
    uint32_t flags;
    const char* name;
    uint32_t kind;
    const char* location;
} clap_preset_discovery_location_t;

typedef struct clap_preset_discovery_soundpack {
    uint32_t flags;
    const char* id;
    const char* name;
    const char* description;
    const char* homepage_url;
    const char* vendor;
    const char* image_path;
    clap_timestamp release_timestamp;
} clap_preset_discovery_soundpack_t;

typedef struct clap_preset_discovery_provider_descriptor {
    clap_version_t clap_version;
    const char* id;
    const char* name;
    const char* vendor;
} clap_preset_discovery_provider_descriptor_t;

// Made by the factory's create, which also hands over the indexer. init then declares file types
// and locations to that indexer, and get_metadata is called later for what the host found there.
typedef struct clap_preset_discovery_provider {
    const clap_preset_discovery_provider_descriptor_t* desc;
    void* provider_data;
    bool(CLAP_ABI* init)(const struct clap_preset_discovery_provider* provider);
    void(CLAP_ABI* destroy)(const struct clap_preset_discovery_provider* provider);
    bool(CLAP_ABI* get_metadata)(const struct clap_preset_discovery_provider* provider, uint32_t location_kind,
                                 const char* location,
                                 const clap_preset_discovery_metadata_receiver_t* metadata_receiver);
    const void*(CLAP_ABI* get_extension)(const struct clap_preset_discovery_provider* provider,
                                         const char* extension_id);
} clap_preset_discovery_provider_t;

// The host's side of preset discovery. indexer_data at 48 belongs to the host, and the four
// functions after it end at 56 + 4 * 8 = 88.
typedef struct clap_preset_discovery_indexer {
    clap_version_t clap_version;
    const char* name;
    const char* vendor;
    const char* url;
    const char* version;
    void* indexer_data;
    bool(CLAP_ABI* declare_filetype)(const struct clap_preset_discovery_indexer* indexer,
                                     const clap_preset_discovery_filetype_t* filetype);
    bool(CLAP_ABI* declare_location)(const struct clap_preset_discovery_indexer* indexer,
                                     const clap_preset_discovery_location_t* location);
    bool(CLAP_ABI* declare_soundpack)(const struct clap_preset_discovery_indexer* indexer,
                                      const clap_preset_discovery_soundpack_t* soundpack);
    const void*(CLAP_ABI* get_extension)(const struct clap_preset_discovery_indexer* indexer, const char* extension_id);
} clap_preset_discovery_indexer_t;

typedef struct clap_preset_discovery_factory {
    uint32_t(CLAP_ABI* count)(const struct clap_preset_discovery_factory* factory);
    const clap_preset_discovery_provider_descriptor_t*(CLAP_ABI* get_descriptor)(
        const struct clap_preset_discovery_factory* factory, uint32_t index);
    const clap_preset_discovery_provider_t*(CLAP_ABI* create)(const struct clap_preset_discovery_factory* factory,
                                                              const clap_preset_discovery_indexer_t* indexer,
                                                              const char* provider_id);
} clap_preset_discovery_factory_t;

// ---- preset load
static constexpr char CLAP_EXT_PRESET_LOAD[] = "clap.preset-load/2";
static constexpr char CLAP_EXT_PRESET_LOAD_COMPAT[] = "clap.preset-load.draft/2";

// Takes the same kind, location and load key that discovery reported, so a preset found there can
// be loaded without translation.
typedef struct clap_plugin_preset_load {
    bool(CLAP_ABI* from_location)(const clap_plugin_t* plugin, uint32_t location_kind, const char* location,
                                  const char* load_key);
} clap_plugin_preset_load_t;

// The host's counterpart to from_location: the plug-in reports either an error or the loaded
// preset, with the same three values that identify it.
typedef struct clap_host_preset_load {
    void(CLAP_ABI* on_error)(const clap_host_t* host, uint32_t location_kind, const char* location,
                             const char* load_key, int32_t os_error, const char* msg);
    void(CLAP_ABI* loaded)(const clap_host_t* host, uint32_t location_kind, const char* location, const char* load_key);
} clap_host_preset_load_t;

} // extern "C"

// ---- layout checks (x86-64: 8-byte pointers, natural alignment)
#define MT_CLAP_LAYOUT(type, size) static_assert(sizeof(type) == (size), #type " size")
// `#type` and `#member` turn the arguments into text, so a failed assertion names the exact
// member, such as "clap_process_t.transport".
#define MT_CLAP_AT(type, member, offset) static_assert(offsetof(type, member) == (offset), #type "." #member)

// These run at compile time and cost nothing in the program. When one fails, a structure has moved
// away from the layout hosts are built for, so the structure has to go back, not the number.
// Members of equal size that trade places can slip past a size check, which is why chosen offsets
// are pinned too.
MT_CLAP_LAYOUT(clap_version_t, 12);
MT_CLAP_LAYOUT(clap_plugin_entry_t, 40);
MT_CLAP_AT(clap_plugin_entry_t, init, 16);
MT_CLAP_AT(clap_plugin_entry_t, get_factory, 32);
MT_CLAP_LAYOUT(clap_plugin_descriptor_t, 88);
MT_CLAP_AT(clap_plugin_descriptor_t, id, 16);
MT_CLAP_AT(clap_plugin_descriptor_t, features, 80);
MT_CLAP_LAYOUT(clap_plugin_factory_t, 24);
MT_CLAP_LAYOUT(clap_host_t, 88);
MT_CLAP_AT(clap_host_t, host_data, 16);
MT_CLAP_AT(clap_host_t, get_extension, 56);
MT_CLAP_AT(clap_host_t, request_callback, 80);
MT_CLAP_LAYOUT(clap_plugin_t, 96);
MT_CLAP_AT(clap_plugin_t, process, 72);
MT_CLAP_AT(clap_plugin_t, on_main_thread, 88);
MT_CLAP_LAYOUT(clap_event_header_t, 16);
MT_CLAP_AT(clap_event_header_t, space_id, 8);
MT_CLAP_AT(clap_event_header_t, type, 10);
MT_CLAP_AT(clap_event_header_t, flags, 12);
MT_CLAP_LAYOUT(clap_event_note_t, 40);
MT_CLAP_AT(clap_event_note_t, channel, 22);
MT_CLAP_AT(clap_event_note_t, key, 24);
MT_CLAP_AT(clap_event_note_t, velocity, 32);
MT_CLAP_LAYOUT(clap_event_param_value_t, 56);
MT_CLAP_AT(clap_event_param_value_t, param_id, 16);
MT_CLAP_AT(clap_event_param_value_t, cookie, 24);
MT_CLAP_AT(clap_event_param_value_t, note_id, 32);
MT_CLAP_AT(clap_event_param_value_t, port_index, 36);
MT_CLAP_AT(clap_event_param_value_t, channel, 38);
MT_CLAP_AT(clap_event_param_value_t, key, 40);
MT_CLAP_AT(clap_event_param_value_t, value, 48);
MT_CLAP_LAYOUT(clap_event_param_gesture_t, 20);
MT_CLAP_LAYOUT(clap_event_transport_t, 104);
MT_CLAP_AT(clap_event_transport_t, song_pos_beats, 24);
MT_CLAP_AT(clap_event_transport_t, tempo, 40);
MT_CLAP_AT(clap_event_transport_t, bar_number, 96);
MT_CLAP_AT(clap_event_transport_t, tsig_denom, 102);
MT_CLAP_LAYOUT(clap_event_midi_t, 24);
MT_CLAP_AT(clap_event_midi_t, data, 18);
MT_CLAP_LAYOUT(clap_input_events_t, 24);
MT_CLAP_LAYOUT(clap_output_events_t, 16);
// Two pointers (16), two 4-byte numbers (8) and the 8-byte mask: 32 bytes, so buffers in the
// audio_inputs array lie 32 bytes apart.
MT_CLAP_LAYOUT(clap_audio_buffer_t, 32);
MT_CLAP_AT(clap_audio_buffer_t, channel_count, 16);
MT_CLAP_AT(clap_audio_buffer_t, constant_mask, 24);
MT_CLAP_LAYOUT(clap_process_t, 64);
MT_CLAP_AT(clap_process_t, transport, 16);
MT_CLAP_AT(clap_process_t, audio_inputs_count, 40);
MT_CLAP_AT(clap_process_t, audio_outputs_count, 44);
MT_CLAP_AT(clap_process_t, out_events, 56);
MT_CLAP_LAYOUT(clap_audio_port_info_t, 288);
MT_CLAP_AT(clap_audio_port_info_t, flags, 260);
MT_CLAP_AT(clap_audio_port_info_t, port_type, 272);
MT_CLAP_AT(clap_audio_port_info_t, in_place_pair, 280);
MT_CLAP_LAYOUT(clap_audio_ports_config_t, 304);
MT_CLAP_AT(clap_audio_ports_config_t, has_main_input, 268);
MT_CLAP_AT(clap_audio_ports_config_t, main_input_channel_count, 272);
MT_CLAP_AT(clap_audio_ports_config_t, main_input_port_type, 280);
MT_CLAP_AT(clap_audio_ports_config_t, has_main_output, 288);
MT_CLAP_AT(clap_audio_ports_config_t, main_output_channel_count, 292);
MT_CLAP_AT(clap_audio_ports_config_t, main_output_port_type, 296);
MT_CLAP_LAYOUT(clap_note_port_info_t, 268);
MT_CLAP_LAYOUT(clap_param_info_t, 1320);
MT_CLAP_AT(clap_param_info_t, cookie, 8);
MT_CLAP_AT(clap_param_info_t, name, 16);
MT_CLAP_AT(clap_param_info_t, module, 272);
MT_CLAP_AT(clap_param_info_t, min_value, 1296);
MT_CLAP_AT(clap_param_info_t, default_value, 1312);
MT_CLAP_LAYOUT(clap_plugin_params_t, 48);
MT_CLAP_LAYOUT(clap_host_params_t, 24);
MT_CLAP_LAYOUT(clap_host_thread_check_t, 16);
MT_CLAP_AT(clap_host_thread_check_t, is_audio_thread, 8);
MT_CLAP_AT(clap_host_params_t, request_flush, 16);
MT_CLAP_LAYOUT(clap_istream_t, 16);
MT_CLAP_LAYOUT(clap_ostream_t, 16);
MT_CLAP_LAYOUT(clap_color_t, 4);
MT_CLAP_LAYOUT(clap_track_info_t, 280);
MT_CLAP_AT(clap_track_info_t, color, 264);
MT_CLAP_AT(clap_track_info_t, audio_port_type, 272);
MT_CLAP_LAYOUT(clap_project_location_element_t, 1304);
MT_CLAP_AT(clap_project_location_element_t, index, 16);
MT_CLAP_AT(clap_project_location_element_t, id, 20);
MT_CLAP_AT(clap_project_location_element_t, name, 1044);
MT_CLAP_AT(clap_project_location_element_t, color, 1300);
MT_CLAP_LAYOUT(clap_universal_plugin_id_t, 16);
MT_CLAP_LAYOUT(clap_preset_discovery_metadata_receiver_t, 88);
MT_CLAP_AT(clap_preset_discovery_metadata_receiver_t, begin_preset, 16);
MT_CLAP_AT(clap_preset_discovery_metadata_receiver_t, set_flags, 40);
MT_CLAP_AT(clap_preset_discovery_metadata_receiver_t, add_feature, 72);
MT_CLAP_LAYOUT(clap_preset_discovery_filetype_t, 24);
MT_CLAP_LAYOUT(clap_preset_discovery_location_t, 32);
MT_CLAP_AT(clap_preset_discovery_location_t, kind, 16);
MT_CLAP_AT(clap_preset_discovery_location_t, location, 24);
MT_CLAP_LAYOUT(clap_preset_discovery_soundpack_t, 64);
MT_CLAP_LAYOUT(clap_preset_discovery_provider_descriptor_t, 40);
MT_CLAP_LAYOUT(clap_preset_discovery_provider_t, 48);
MT_CLAP_LAYOUT(clap_preset_discovery_indexer_t, 88);
MT_CLAP_AT(clap_preset_discovery_indexer_t, indexer_data, 48);
MT_CLAP_AT(clap_preset_discovery_indexer_t, declare_filetype, 56);
MT_CLAP_AT(clap_preset_discovery_indexer_t, declare_location, 64);
MT_CLAP_LAYOUT(clap_preset_discovery_factory_t, 24);
MT_CLAP_LAYOUT(clap_host_preset_load_t, 16);
MT_CLAP_LAYOUT(clap_window_t, 16);
MT_CLAP_AT(clap_window_t, win32, 8);
MT_CLAP_LAYOUT(clap_gui_resize_hints_t, 12);
MT_CLAP_AT(clap_gui_resize_hints_t, aspect_ratio_width, 4);
MT_CLAP_LAYOUT(clap_plugin_gui_t, 120);
MT_CLAP_AT(clap_plugin_gui_t, set_scale, 32);
MT_CLAP_AT(clap_plugin_gui_t, adjust_size, 64);
MT_CLAP_AT(clap_plugin_gui_t, set_parent, 80);
MT_CLAP_AT(clap_plugin_gui_t, hide, 112);
MT_CLAP_LAYOUT(clap_host_gui_t, 40);
MT_CLAP_AT(clap_host_gui_t, request_resize, 8);
MT_CLAP_AT(clap_host_gui_t, closed, 32);
MT_CLAP_LAYOUT(clap_context_menu_target_t, 8);
MT_CLAP_AT(clap_context_menu_target_t, id, 4);
MT_CLAP_LAYOUT(clap_host_context_menu_t, 32);
MT_CLAP_AT(clap_host_context_menu_t, can_popup, 16);
MT_CLAP_AT(clap_host_context_menu_t, popup, 24);

#undef MT_CLAP_LAYOUT
#undef MT_CLAP_AT
