// The command-line CLAP host: loads a plug-in library, sets parameters (by
// id or name, as plain values or as texts the plug-in parses), processes a
// WAV file or a generated sine block by block, writes the output WAV and
// prints latency, tail and the input and output levels.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "clap_host.h"

namespace {

// Only prints, on stderr, so stdout carries nothing but the report; each caller ends the program
// with status 2 itself.
void usage() {
    std::fprintf(
        stderr,
        "usage: clap_host --plugin <file.clap> [--input <in.wav> | --sine <Hz> [--level <dBFS>]"
        " [--seconds <s>]]\n"
        "                 [--rate <Hz>] [--block <frames>] [--output <out.wav>]\n"
        "                 [--set <id|name>=<value>]... [--text <id|name>=<text>]...\n"
        "                 [--load-state <file>] [--save-state <file>] [--preset <file.mkp>]\n"
        "                 [--bare-host | --without <params,state,latency,track-info,preset-load>]\n"
        "                 [--expect-gain <dB>[:<tolerance>]] [--editor-png <file.png> [--editor-scale <s>]]\n");
}

// Cuts at the first '=', so "Mode=a=b" gives key "Mode" and value "a=b". An empty value ("Mode=")
// is accepted, an empty key ("=3") is not; on false, key and value stay untouched.
bool split(const std::string& arg, std::string& key, std::string& value) {
    const auto eq = arg.find('=');
    if (eq == std::string::npos || eq == 0) return false;
    key = arg.substr(0, eq);
    value = arg.substr(eq + 1);
    return true;
}

} // namespace

// Exit status: 0 for success, 1 when the run fails or the gain misses its expectation, 2 for a bad
// command line. Options apply from left to right: a repeated plain option overrides the earlier
// one, while --set and --text accumulate. --bare-host replaces the whole host option set, leaving
// only the thread check on, so it also overrides any --without before it.
int main(int argc, char** argv) {
    claphost::RunOptions o;
    bool expectGain = false;
    double expectedGain = 0.0, tolerance = 0.1;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the following argument as the option's value and advances i past it, so the loop
        // does not read it as an option. The value is taken as it stands, even if it begins with
        // "--".
        const auto next = [&]() -> std::string {
            if (i + 1 >= argc) {
                usage();
                std::exit(2);
            }
            return argv[++i];
        };
        std::string key, value;
        if (a == "--plugin")
            o.pluginPath = next();
        else if (a == "--input")
            o.inputWav = next();
        else if (a == "--output")
            o.outputWav = next();
        else if (a == "--sine")
            o.sineHz = std::atof(next().c_str());
        else if (a == "--level")
            o.sineLevelDb = std::atof(next().c_str());
        else if (a == "--seconds")
            o.seconds = std::atof(next().c_str());
        else if (a == "--rate")
            o.sampleRate = std::atof(next().c_str());
        else if (a == "--block")
            o.blockSize = static_cast<uint32_t>(std::atoi(next().c_str()));
        else if (a == "--load-state")
            o.loadState = next();
        else if (a == "--save-state")
            o.saveState = next();
        else if (a == "--preset")
            o.preset = next();
        else if (a == "--editor-png")
            o.editorPng = next();
        else if (a == "--editor-scale")
            o.editorScale = std::atof(next().c_str());
        else if (a == "--bare-host")
            o.host = claphost::HostOptions{false, false, false, false, false, true, false, false};
        else if (a == "--without") {
            // The added comma ends the last name too: "params,state" becomes "params,state,", and
            // the loop cuts off "params", then "state". Empty names, as from a doubled comma, are
            // skipped.
            std::string list = next() + ",";
            for (auto comma = list.find(','); comma != std::string::npos; comma = list.find(',')) {
                const std::string name = list.substr(0, comma);
                list.erase(0, comma + 1);
                if (name == "params")
                    o.host.params = false;
                else if (name == "state")
                    o.host.state = false;
                else if (name == "latency")
                    o.host.latency = false;
                else if (name == "track-info")
                    o.host.trackInfo = false;
                else if (name == "preset-load")
                    o.host.presetLoad = false;
                else if (!name.empty()) {
                    usage();
                    return 2;
                }
            }
        } else if (a == "--set" && split(next(), key, value))
            o.values.emplace_back(key, std::atof(value.c_str()));
        else if (a == "--text" && split(next(), key, value))
            o.texts.emplace_back(key, value);
        else if (a == "--expect-gain") {
            const std::string v = next();
            expectGain = true;
            expectedGain = std::atof(v.c_str());
            const auto colon = v.find(':');
            // atof stops at the colon, so "-6:0.5" gives a gain of -6 and a tolerance of 0.5;
            // without a colon the tolerance keeps its value, 0.1 at first.
            if (colon != std::string::npos) tolerance = std::atof(v.c_str() + colon + 1);
        } else {
            // Also reached by --set or --text when split refuses the argument: the condition is
            // then false and no later branch matches.
            usage();
            return 2;
        }
    }
    // atof and atoi give 0 for text that is no number, so "--rate abc" ends here. The negated test
    // on the scale also turns away NaN.
    if (o.pluginPath.empty() || o.sampleRate <= 0.0 || o.blockSize == 0 || o.seconds <= 0.0 || !(o.editorScale > 0.0)) {
        usage();
        return 2;
    }
    const claphost::RunResult r = claphost::run(o);
    if (!r.ok) {
        std::fprintf(stderr, "clap_host: %s\n", r.error.c_str());
        return 1;
    }
    std::printf("latency %u\n", r.latency);
    std::printf("tail %u\n", r.tail);
    std::printf("input peak %.2f dBFS, RMS %.2f dBFS\n", r.inputPeakDb, r.inputRmsDb);
    std::printf("output peak %.2f dBFS, RMS %.2f dBFS\n", r.outputPeakDb, r.outputRmsDb);
    // Both levels are in dB, so their difference is the gain: -15 dBFS in and -21 dBFS out give -6
    // dB.
    const double gain = r.outputRmsDb - r.inputRmsDb;
    std::printf("output RMS %+.2f dB relative to the input\n", gain);
    if (!o.outputWav.empty()) std::printf("wrote %s\n", o.outputWav.c_str());
    if (!o.editorPng.empty())
        std::printf("wrote %s (%u x %u editor pixels)\n", o.editorPng.c_str(), r.editorWidth, r.editorHeight);
    // Checked last, so the figures are printed even when it fails. With -6 expected and a
    // tolerance of 0.1, -6.05 passes and -6.2 fails; the negated comparison makes a NaN gain fail
    // as well.
    if (expectGain && !(std::fabs(gain - expectedGain) <= tolerance)) {
        std::fprintf(stderr, "clap_host: output RMS %+.2f dB, expected %+.2f +- %.2f dB\n", gain, expectedGain,
                     tolerance);
        return 1;
    }
    return 0;
}
