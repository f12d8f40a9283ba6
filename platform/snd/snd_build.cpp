#include "platform/snd/snd_build.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

namespace {

constexpr double c_pi = 3.14159265358979323846;
constexpr size_t c_sourceLimit = 256u << 20;

uint32_t BuildGet32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t Get16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
void BuildPut32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
void Put16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}

std::string Trim(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
  return s.substr(a, b - a);
}

std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> w;
  size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && std::isspace(static_cast<unsigned char>(line[at]))) ++at;
    size_t end = at;
    while (end < line.size() && !std::isspace(static_cast<unsigned char>(line[end]))) ++end;
    if (end > at) w.push_back(line.substr(at, end - at));
    at = end;
  }
  return w;
}

// Lines without comments, numbered from 1; blank lines dropped.
std::vector<std::pair<int, std::string>> Lines(const std::string& text) {
  std::vector<std::pair<int, std::string>> out;
  size_t from = 0;
  int number = 0;
  while (from <= text.size()) {
    size_t end = text.find('\n', from);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(from, end - from);
    from = end + 1;
    ++number;
    const size_t hash = line.find('#');
    if (hash != std::string::npos) line.erase(hash);
    line = Trim(line);
    if (!line.empty()) out.push_back({number, line});
  }
  return out;
}

// The recipes' seeded generator (xorshift32): same seed, same noise.
struct Noise {
  uint32_t state;
  explicit Noise(uint32_t seed) : state(seed ? seed : 0x9E3779B9u) {}
  double Next() {  // -1 .. 1
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return double(state) / 2147483648.0 - 1.0;
  }
};

constexpr int c_sndEngineMaxHarmonics = 16;
constexpr int c_sndEngineBurst = 16;  // noise values across one firing interval, joined by lines

bool ParseBuildNumber(const std::string& text, double min, double max, double* out);

// "1,0.5,0.25": 1 to 16 weights of 0..1.
bool ParseWeights(const std::string& text, std::vector<double>* out) {
  out->clear();
  size_t from = 0;
  while (from <= text.size()) {
    size_t comma = text.find(',', from);
    if (comma == std::string::npos) comma = text.size();
    double w = 0;
    if (!ParseBuildNumber(text.substr(from, comma - from), 0, 1, &w)) return false;
    out->push_back(w);
    from = comma + 1;
  }
  return !out->empty() && out->size() <= size_t(c_sndEngineMaxHarmonics);
}

bool ParseBuildNumber(const std::string& text, double min, double max, double* out) {
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (text.empty() || *end != '\0' || !std::isfinite(v) || v < min || v > max) return false;
  *out = v;
  return true;
}

int16_t ToSample(double v) {
  const double s = std::round(v * 32767.0);
  return int16_t(std::max(-32768.0, std::min(32767.0, s)));
}

std::string Folder(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// A list's SOURCE: relative to the list's folder, an absolute path as it is.
std::string SourcePath(const std::string& listPath, const std::string& source) {
  return !source.empty() && source[0] == '/' ? source : Folder(listPath) + source;
}

bool EndsWith(const std::string& s, const char* tail) {
  const size_t n = std::strlen(tail);
  return s.size() >= n && strcasecmp(s.c_str() + s.size() - n, tail) == 0;
}

// Mono at a rate the formats accept.
bool AsTone(const sndPcm& pcm, const std::string& what, std::vector<int16_t>* mono,
            std::string* error) {
  if (pcm.rate < c_sndMinRate || pcm.rate > c_sndMaxRate) {
    *error = what + ": rate " + std::to_string(pcm.rate) + " outside 8000-48000";
    return false;
  }
  if (pcm.channels == 1) {
    *mono = pcm.samples;
    return true;
  }
  mono->resize(pcm.Frames());
  for (uint32_t i = 0; i < pcm.Frames(); ++i)
    (*mono)[i] = int16_t((int(pcm.samples[2 * i]) + int(pcm.samples[2 * i + 1])) / 2);
  return true;
}

}  // namespace

bool sndReadHostFile(const std::string& path, std::string* out, size_t limit) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  out->clear();
  char buffer[65536];
  size_t n;
  bool ok = true;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
    if (out->size() + n > limit) {
      ok = false;
      break;
    }
    out->append(buffer, n);
  }
  if (std::ferror(f)) ok = false;
  std::fclose(f);
  return ok;
}

void sndWavHeader(uint8_t h[44], uint32_t rate, uint32_t channels, uint32_t dataBytes) {
  std::memcpy(h, "RIFF", 4);
  BuildPut32(h + 4, 36 + dataBytes);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  BuildPut32(h + 16, 16);
  Put16(h + 20, 1);
  Put16(h + 22, uint16_t(channels));
  BuildPut32(h + 24, rate);
  BuildPut32(h + 28, rate * channels * 2);
  Put16(h + 32, uint16_t(channels * 2));
  Put16(h + 34, 16);
  std::memcpy(h + 36, "data", 4);
  BuildPut32(h + 40, dataBytes);
}

std::string sndWriteWav(const sndPcm& pcm) {
  std::string out(44 + pcm.samples.size() * 2, '\0');
  uint8_t* p = reinterpret_cast<uint8_t*>(&out[0]);
  sndWavHeader(p, pcm.rate, pcm.channels, uint32_t(pcm.samples.size() * 2));
  for (size_t i = 0; i < pcm.samples.size(); ++i) Put16(p + 44 + 2 * i, uint16_t(pcm.samples[i]));
  return out;
}

bool sndReadWav(const uint8_t* data, size_t size, sndPcm* out, std::string* error) {
  if (size < 12 || std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "WAVE", 4) != 0) {
    *error = "not a WAV file";
    return false;
  }
  bool haveFormat = false;
  uint32_t channels = 0, rate = 0;
  size_t at = 12;
  while (at + 8 <= size) {
    const uint32_t bytes = BuildGet32(data + at + 4);
    const uint8_t* body = data + at + 8;
    const size_t room = size - at - 8;
    // A data chunk cut short by a writer that stopped is read as far as it goes.
    const size_t have = bytes < room ? bytes : room;
    if (std::memcmp(data + at, "fmt ", 4) == 0) {
      if (have < 16) break;
      if (Get16(body) != 1 || Get16(body + 14) != 16) {
        *error = "only 16-bit PCM WAV files are read";
        return false;
      }
      channels = Get16(body + 2);
      rate = BuildGet32(body + 4);
      if (channels < 1 || channels > 2 || rate == 0) {
        *error = "a WAV of 1 or 2 channels is needed";
        return false;
      }
      haveFormat = true;
    } else if (std::memcmp(data + at, "data", 4) == 0) {
      if (!haveFormat) break;
      out->rate = rate;
      out->channels = channels;
      const size_t count = have / 2 / channels * channels;
      out->samples.resize(count);
      for (size_t i = 0; i < count; ++i) out->samples[i] = int16_t(Get16(body + 2 * i));
      return true;
    }
    at += 8 + size_t(bytes) + (bytes & 1);
    if (at < 8 + size_t(bytes)) break;
  }
  *error = "WAV without a format and data chunk";
  return false;
}

bool sndSynthesise(const std::string& recipe, sndPcm* out, bool* loops, std::string* error) {
  std::vector<std::pair<int, std::string>> lines = Lines(recipe);
  if (lines.size() != 1) {
    *error = "a recipe is one line";
    return false;
  }
  const std::vector<std::string> words = Words(lines[0].second);
  const std::string kind = words[0];
  std::map<std::string, std::string> keys;
  for (size_t i = 1; i < words.size(); ++i) {
    const size_t eq = words[i].find('=');
    if (eq == std::string::npos || eq == 0) {
      *error = "\"" + words[i] + "\" is not key=value";
      return false;
    }
    keys[words[i].substr(0, eq)] = words[i].substr(eq + 1);
  }
  std::vector<std::string> known = {"rate", "seconds", "gain", "seed"};
  if (kind == "tone") known.insert(known.end(), {"wave", "freq"});
  else if (kind == "click") known.insert(known.end(), {"wave", "freq", "decay"});
  else if (kind == "engine") known.insert(known.end(), {"rpm", "cylinders", "harmonics", "noise"});
  else if (kind == "noise") known.insert(known.end(), {"low", "high", "swell", "attack", "release", "pulse", "depth"});
  else {
    *error = "unknown recipe kind \"" + kind + "\"";
    return false;
  }
  for (const auto& k : keys) {
    if (std::find(known.begin(), known.end(), k.first) == known.end()) {
      *error = "key \"" + k.first + "\" does not belong to " + kind;
      return false;
    }
  }
  bool ok = true;
  auto number = [&](const char* key, double def, double min, double max) {
    auto it = keys.find(key);
    double v = def;
    if (it != keys.end() && !ParseBuildNumber(it->second, min, max, &v)) {
      *error = std::string("bad ") + key + "=" + it->second;
      ok = false;
    }
    return v;
  };
  const double rate = std::floor(number("rate", 22050, c_sndMinRate, c_sndMaxRate));
  const double seconds = number("seconds", 1, 0.001, 600);
  const double gain = number("gain", 0.5, 0, 1);
  const uint32_t seed = uint32_t(number("seed", 1, 0, 4294967295.0));
  const std::string wave = keys.count("wave") ? keys["wave"] : (kind == "click" ? "noise" : "sine");
  const double freq = number("freq", kind == "click" ? 1000 : 440, 1, 20000);
  const double decay = number("decay", 0.01, 0.0001, 10);
  const double rpm = number("rpm", 3000, 60, 30000);
  const double cylinders = std::floor(number("cylinders", 4, 1, 16));
  const double low = number("low", 200, 1, 20000);
  const double high = number("high", 2000, 1, 20000);
  const double swell = number("swell", 4, 0.01, 600);
  const double attack = number("attack", 0, 0, 600);
  const double release = number("release", 0, 0, 600);
  const double pulse = number("pulse", 0, 0, 1000);
  const double depth = number("depth", 1, 0, 1);
  if (!ok) return false;
  if (!(wave == "sine" || wave == "square" || wave == "saw" || wave == "noise") ||
      (kind == "tone" && wave == "noise") || (kind == "click" && wave != "sine" && wave != "noise")) {
    *error = "bad wave=" + wave + " for " + kind;
    return false;
  }
  const uint32_t count = uint32_t(std::max(1.0, std::round(seconds * rate)));
  out->rate = uint32_t(rate);
  out->channels = 1;
  out->samples.assign(count, 0);
  *loops = false;
  Noise noise(seed);
  if (kind == "tone") {
    for (uint32_t i = 0; i < count; ++i) {
      const double phase = std::fmod(freq * i / rate, 1.0);
      double v;
      if (wave == "sine") v = std::sin(2 * c_pi * phase);
      else if (wave == "square") v = phase < 0.5 ? 1.0 : -1.0;
      else v = 2 * phase - 1;
      out->samples[i] = ToSample(gain * v);
    }
  } else if (kind == "click") {
    for (uint32_t i = 0; i < count; ++i) {
      const double t = i / rate;
      const double v = wave == "sine" ? std::sin(2 * c_pi * freq * t) : noise.Next();
      out->samples[i] = ToSample(gain * v * std::exp(-t / decay));
    }
  } else if (kind == "engine") {
    // Four-stroke: each cylinder fires every second turn. The rate is moved
    // slightly so that a whole number of periods fills the sound: it loops.
    const double firing = rpm / 60.0 * cylinders / 2.0;
    const double periods = std::max(1.0, std::round(count * firing / rate));
    double phases[c_sndEngineMaxHarmonics];
    for (int k = 0; k < 8; ++k) phases[k] = (noise.Next() + 1) * c_pi;
    if (!keys.count("harmonics") && !keys.count("noise")) {
      for (uint32_t i = 0; i < count; ++i) {
        double v = 0;
        for (int k = 1; k <= 8; ++k) {
          const double cycles = std::fmod(double(k) * periods * i / count, 1.0);
          v += std::sin(2 * c_pi * cycles + phases[k - 1]) / (k * k);
        }
        out->samples[i] = ToSample(gain * v / 1.6);
      }
    } else {
      // The timbre keys: harmonic weights in place of 1/k^2, and a share of
      // noise that bursts at each firing and dies within it, the same burst
      // every time, so the sound still repeats at the firing interval.
      std::vector<double> weights;
      if (keys.count("harmonics") && !ParseWeights(keys["harmonics"], &weights)) {
        *error = "bad harmonics=" + keys["harmonics"] + " (1 to 16 weights 0..1, comma-separated)";
        return false;
      }
      if (weights.empty())
        for (int k = 1; k <= 8; ++k) weights.push_back(1.0 / (k * k));
      const double share = number("noise", 0, 0, 1);
      if (!ok) return false;
      for (size_t k = 8; k < weights.size(); ++k) phases[k] = (noise.Next() + 1) * c_pi;
      double burst[c_sndEngineBurst];
      for (double& b : burst) b = noise.Next();
      double sum = 0;
      for (double w : weights) sum += w;
      std::vector<double> v(count);
      double peak = 0;
      for (uint32_t i = 0; i < count; ++i) {
        double h = 0;
        for (size_t k = 1; k <= weights.size(); ++k) {
          const double cycles = std::fmod(double(k) * periods * i / count, 1.0);
          h += weights[k - 1] * std::sin(2 * c_pi * cycles + phases[k - 1]);
        }
        const double within = std::fmod(periods * i / count, 1.0);
        const double at = within * c_sndEngineBurst;
        const int b0 = int(at) % c_sndEngineBurst, b1 = (b0 + 1) % c_sndEngineBurst;
        const double n = (burst[b0] + (at - int(at)) * (burst[b1] - burst[b0])) * std::exp(-4.0 * within);
        v[i] = (1 - share) * (sum > 0 ? h / sum : 0) + share * n;
        peak = std::max(peak, std::fabs(v[i]));
      }
      for (uint32_t i = 0; i < count; ++i) out->samples[i] = ToSample(peak > 0 ? gain * v[i] / peak : 0);
    }
    *loops = true;
  } else {
    // Band-pass between low and high (two passes of a second-order
    // section at their geometric centre), a slow swell of 0.6 ... 1, and the
    // loudest sample brought to gain.
    const double top = std::min(high, rate * 0.45);
    const double bottom = std::min(low, top * 0.9);
    const double w0 = 2 * c_pi * std::sqrt(bottom * top) / rate;
    const double octaves = std::log2(top / bottom);
    const double alpha = std::sin(w0) * std::sinh(std::log(2.0) / 2 * octaves * w0 / std::sin(w0));
    const double a0 = 1 + alpha, a1 = -2 * std::cos(w0), a2 = 1 - alpha;
    double x1[2] = {0, 0}, x2[2] = {0, 0}, y1[2] = {0, 0}, y2[2] = {0, 0};
    std::vector<double> v(count);
    double peak = 0;
    for (uint32_t i = 0; i < count; ++i) {
      double x = noise.Next();
      for (int pass = 0; pass < 2; ++pass) {
        const double y = (alpha * x - alpha * x2[pass] - a1 * y1[pass] - a2 * y2[pass]) / a0;
        x2[pass] = x1[pass];
        x1[pass] = x;
        y2[pass] = y1[pass];
        y1[pass] = y;
        x = y;
      }
      v[i] = x * (0.8 + 0.2 * std::sin(2 * c_pi * (i / rate) / swell));
      // The optional shape: a rise, a fall to the end, and beats (a
      // rotor's); without them the samples are the plain band's.
      if (attack > 0 || release > 0 || pulse > 0) {
        const double t = i / rate, left = count / rate - t;
        double shape = 1;
        if (attack > 0) shape *= std::min(1.0, t / attack);
        if (release > 0) shape *= std::min(1.0, left / release);
        if (pulse > 0) {
          const double beat = std::pow(0.5 + 0.5 * std::cos(2 * c_pi * pulse * t), 4);
          shape *= 1 - depth + depth * beat;
        }
        v[i] *= shape;
      }
      peak = std::max(peak, std::fabs(v[i]));
    }
    for (uint32_t i = 0; i < count; ++i) out->samples[i] = ToSample(peak > 0 ? gain * v[i] / peak : 0);
  }
  return true;
}

bool sndLoadSource(const std::string& path, sndPcm* out, bool* loops, std::string* error) {
  std::string bytes;
  if (!sndReadHostFile(path, &bytes, c_sourceLimit)) {
    *error = "cannot read " + path;
    return false;
  }
  *loops = false;
  std::string why;
  const bool ok = EndsWith(path, ".wav")
                      ? sndReadWav(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), out, &why)
                      : sndSynthesise(bytes, out, loops, &why);
  if (!ok) *error = path + ": " + why;
  return ok;
}

bool sndBuildToneLibraryFromList(const std::string& listPath, std::string* out, std::string* error) {
  std::string text;
  if (!sndReadHostFile(listPath, &text, c_sourceLimit)) {
    *error = "cannot read " + listPath;
    return false;
  }
  sndToneLibrary lib;
  for (const auto& line : Lines(text)) {
    const std::string where = listPath + ":" + std::to_string(line.first);
    const std::vector<std::string> w = Words(line.second);
    if (w.size() < 2 || w.size() > 3 || (w.size() == 3 && w[2] != "loop")) {
      *error = where + ": NAME SOURCE [loop] expected";
      return false;
    }
    sndPcm pcm;
    bool loops = false;
    sndTone tone;
    tone.name = w[0];
    if (!sndLoadSource(SourcePath(listPath, w[1]), &pcm, &loops, error) ||
        !AsTone(pcm, where, &tone.samples, error))
      return false;
    tone.rate = pcm.rate;
    tone.loop = w.size() == 3 && !tone.samples.empty();
    tone.loopEnd = tone.loop ? uint32_t(tone.samples.size()) : 0;
    lib.tones.push_back(std::move(tone));
  }
  std::string why;
  if (!sndWriteToneLibrary(lib, out, &why)) {
    *error = listPath + ": " + why;
    return false;
  }
  return true;
}

bool sndBuildVoiceStream(const std::string& sourcePath, std::string* out, std::string* error) {
  sndPcm pcm;
  bool loops = false;
  if (!sndLoadSource(sourcePath, &pcm, &loops, error)) return false;
  sndVoiceStream vs;
  vs.rate = pcm.rate;
  vs.channels = pcm.channels;
  vs.samples = pcm.samples;
  std::string why;
  if (!sndWriteVoiceStream(vs, out, &why)) {
    *error = sourcePath + ": " + why;
    return false;
  }
  return true;
}

bool sndBuildAlbumFromList(const std::string& listPath, std::string* out, std::string* error) {
  std::string text;
  if (!sndReadHostFile(listPath, &text, c_sourceLimit)) {
    *error = "cannot read " + listPath;
    return false;
  }
  sndAlbum album;
  for (const auto& line : Lines(text)) {
    const std::vector<std::string> w = Words(line.second);
    if (w.size() != 2) {
      *error = listPath + ":" + std::to_string(line.first) + ": NAME SOURCE expected";
      return false;
    }
    sndPcm pcm;
    bool loops = false;
    if (!sndLoadSource(SourcePath(listPath, w[1]), &pcm, &loops, error)) return false;
    sndAlbumPart part;
    part.name = w[0];
    part.stream.rate = pcm.rate;
    part.stream.channels = pcm.channels;
    part.stream.samples = pcm.samples;
    album.parts.push_back(std::move(part));
  }
  std::string why;
  if (!sndWriteAlbum(album, out, &why)) {
    *error = listPath + ": " + why;
    return false;
  }
  return true;
}

namespace {

bool Walk(const std::string& dir, const std::string& rel, std::vector<std::string>* files) {
  DIR* d = opendir((dir + "/" + rel).c_str());
  if (!d) return false;
  std::vector<std::string> names;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    names.push_back(e->d_name);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  for (const std::string& n : names) {
    const std::string r = rel.empty() ? n : rel + "/" + n;
    struct stat st;
    if (stat((dir + "/" + r).c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      if (!Walk(dir, r, files)) return false;
    } else {
      files->push_back(r);
    }
  }
  return true;
}

}  // namespace

bool sndBuildSoundTree(const std::string& dir, sndBuildEmit emit, void* context,
                       std::string* error) {
  std::vector<std::string> files;
  if (!Walk(dir, "", &files)) {
    *error = "cannot read " + dir;
    return false;
  }
  for (const std::string& f : files) {
    const std::string path = dir + "/" + f;
    std::string bytes;
    std::string target;
    bool ok;
    if (EndsWith(f, ".tlb.list")) {
      target = f.substr(0, f.size() - 5);
      ok = sndBuildToneLibraryFromList(path, &bytes, error);
    } else if (EndsWith(f, ".alb.list")) {
      target = f.substr(0, f.size() - 5);
      ok = sndBuildAlbumFromList(path, &bytes, error);
    } else if (EndsWith(f, ".vs.list")) {
      target = f.substr(0, f.size() - 5);
      std::string text;
      ok = sndReadHostFile(path, &text, 4096);
      const std::vector<std::pair<int, std::string>> lines = ok ? Lines(text) : decltype(Lines(text)){};
      if (!ok || lines.size() != 1) {
        *error = path + ": one line naming the source expected";
        return false;
      }
      ok = sndBuildVoiceStream(SourcePath(path, lines[0].second), &bytes, error);
    } else {
      continue;
    }
    if (!ok || !emit(target, bytes, context)) return false;
  }
  return true;
}

namespace {
// Normalised correlation of x with itself lag samples on (fractional lags
// interpolated), over the first span samples.
double SndCorrelation(const std::vector<double>& x, uint32_t span, double lag) {
  const int whole = int(lag);
  const double f = lag - whole;
  double sum = 0, e0 = 0, e1 = 0;
  for (uint32_t i = 0; i < span; ++i) {
    const double y = x[i + whole] + f * (x[i + whole + 1] - x[i + whole]);
    sum += x[i] * y;
    e0 += x[i] * x[i];
    e1 += y * y;
  }
  return e0 > 0 && e1 > 0 ? sum / std::sqrt(e0 * e1) : 0;
}

// The best lag within reach of around, in steps of a twentieth.
double SndRefineLag(const std::vector<double>& x, uint32_t span, double around, double reach, double lowest,
                    double highest, double* best) {
  double at = around;
  *best = -2;
  for (double d = -reach; d <= reach + 1e-9; d += 0.05) {
    const double lag = around + d;
    if (lag < lowest || lag > highest) continue;
    const double r = SndCorrelation(x, span, lag);
    if (r > *best) {
      *best = r;
      at = lag;
    }
  }
  return at;
}
}  // namespace

double sndFundamental(const sndPcm& pcm, uint32_t channel, uint32_t from, uint32_t to, double low, double high) {
  if (!(low > 0) || !(high > low) || channel >= pcm.channels || pcm.rate == 0 || to <= from) return 0;
  const uint32_t n = to - from;
  const int minLag = std::max(2, int(std::floor(pcm.rate / high)));
  const int maxLag = int(std::ceil(pcm.rate / low));
  if (uint32_t(2 * maxLag + 2) > n) return 0;
  std::vector<double> x(n);
  double mean = 0;
  for (uint32_t i = 0; i < n; ++i) mean += x[i] = pcm.samples[size_t(from + i) * pcm.channels + channel];
  mean /= n;
  for (double& v : x) v -= mean;
  // Every lag compares the same span: the window less the longest lag.
  const uint32_t span = n - uint32_t(maxLag) - 2;
  int bestLag = 0;
  double best = 0;
  for (int lag = minLag; lag <= maxLag; ++lag) {
    const double r = SndCorrelation(x, span, lag);
    if (r > best) {
      best = r;
      bestLag = lag;
    }
  }
  if (best < 0.3) return 0;  // nothing periodic
  double rb = 0;
  const double period = SndRefineLag(x, span, bestLag, 1.0, minLag, maxLag, &rb);
  // The best lag may be several periods: the shortest whole fraction of it
  // that correlates as well is the period itself.
  for (int k = int(period / minLag); k >= 2; --k) {
    double r = 0;
    const double lag = SndRefineLag(x, span, period / k, 0.5, minLag, maxLag, &r);
    if (r >= 0.9 * rb) return pcm.rate / lag;
  }
  return pcm.rate / period;
}

std::vector<std::vector<sndWindowStats>> sndAnalyse(const sndPcm& pcm, int windows, double pitchLow,
                                                    double pitchHigh) {
  if (windows < 1) windows = 1;
  const uint32_t frames = pcm.Frames();
  const uint32_t per = frames / uint32_t(windows);
  std::vector<std::vector<sndWindowStats>> out;
  for (int w = 0; w < windows; ++w) {
    const uint32_t from = per * uint32_t(w);
    const uint32_t to = w == windows - 1 ? frames : from + per;
    std::vector<sndWindowStats> row;
    for (uint32_t c = 0; c < pcm.channels; ++c) {
      double peak = 0, sum = 0;
      int crossings = 0;
      int last = 0;
      for (uint32_t i = from; i < to; ++i) {
        const int s = pcm.samples[size_t(i) * pcm.channels + c];
        peak = std::max(peak, std::fabs(s / 32768.0));
        sum += double(s) * s;
        const int sign = s > 0 ? 1 : (s < 0 ? -1 : 0);
        if (sign != 0) {
          if (last != 0 && sign != last) ++crossings;
          last = sign;
        }
      }
      const uint32_t n = to - from;
      sndWindowStats st;
      st.peak = peak;
      st.rms = n ? std::sqrt(sum / n) / 32768.0 : 0;
      st.zeroHz = n ? crossings / 2.0 * pcm.rate / n : 0;
      st.pitchHz = pitchLow > 0 ? sndFundamental(pcm, c, from, to, pitchLow, pitchHigh) : 0;
      row.push_back(st);
    }
    out.push_back(row);
  }
  return out;
}
