// Movies of our own: z8tool movie-build draws a movie description's pictures
// (a circuit's fly-over) and encodes them, z8tool movie-dump says what a
// movie file holds, and the build-data step "movies" makes every description
// under data/src/movies/ into its movie (loose) and its first picture as the
// still image (archived).
//
// A description, one statement a line, "#" to the end of a line a comment:
//   circuit FILE        the circuit description, relative to the file
//   name "TEXT"         the name drawn over the pictures
//   size W H            multiples of 16 within 720 x 576
//   pictures N          one a UI step
//   rate R              pictures a second (the sequence header's rate)
//   quantiser Q         fixed, 1 to 31
//   movie PATH          the game path of the movie (build-data)
//   still PATH          the game path of the still image (build-data)
#include <dirent.h>
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "graphics/assets/QL_DTFWriter.h"
#include "tools/movie/MV_Encode.h"
#include "tools/movie/MV_Flyover.h"
#include "tools/z8tool/z8_files.h"
#include "tools/z8tool/z8tool.h"

namespace {

// MvParse fills this in, and a string left empty means its statement was not given: no name falls
// back to the circuit's own, and no movie or still path means BuildMovies adds no such file. The
// default of 300 pictures lasts 12 seconds at a rate of 25.
struct MvDefinition {
  std::string circuit, name, movie, still;
  mvEncoderSettings settings;
  int pictures = 300;
};

// Statements may come in any order, and a repeated one replaces the earlier value. Values go
// straight into def, so after a failure it may be partly filled. The size and quantiser are only
// read as numbers here; the encoder gets them in Open, which can refuse.
bool MvParse(const std::string& path, MvDefinition* def, std::string* error) {
  std::ifstream in(path);
  if (!in) {
    *error = "cannot read " + path;
    return false;
  }
  std::string line;
  int number = 0;
  // The circuit is found from the description's own directory, not the working one: a/b.def gives
  // "a", and a bare b.def gives ".".
  const size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash);
  while (std::getline(in, line)) {
    ++number;
    const size_t hash = line.find('#');
    // The cut comes before quotes are looked at, so a "#" inside a name also starts a comment. The
    // line name "Lap #1" loses its closing quote and is reported as a bad statement.
    if (hash != std::string::npos) line.erase(hash);
    std::istringstream words(line);
    std::string key;
    if (!(words >> key)) continue;
    bool ok = true;
    if (key == "circuit") {
      std::string f;
      ok = bool(words >> f);
      def->circuit = dir + "/" + f;
    } else if (key == "name") {
      // Taking the first and the last quote keeps any quotes between them as part of the name. A
      // single quote gives b equal to a and is refused, while "" is accepted as an empty name.
      const size_t a = line.find('"'), b = line.rfind('"');
      ok = a != std::string::npos && b > a;
      if (ok) def->name = line.substr(a + 1, b - a - 1);
    } else if (key == "size") {
      ok = bool(words >> def->settings.width >> def->settings.height);
    } else if (key == "pictures") {
      ok = bool(words >> def->pictures) && def->pictures > 0 && def->pictures <= 100000;
    } else if (key == "rate") {
      ok = bool(words >> def->settings.rate) && (def->settings.rate == 50 || def->settings.rate == 60 ||
                                                 def->settings.rate == 25 || def->settings.rate == 30);
    } else if (key == "quantiser") {
      ok = bool(words >> def->settings.quantiser);
    } else if (key == "movie") {
      ok = bool(words >> def->movie);
    } else if (key == "still") {
      ok = bool(words >> def->still);
    } else {
      ok = false;
    }
    // The number counts blank and comment lines too, so it matches the line in the file.
    if (!ok) {
      *error = path + ":" + std::to_string(number) + ": bad statement \"" + key + "\"";
      return false;
    }
  }
  if (def->circuit.empty()) {
    *error = path + ": no circuit";
    return false;
  }
  return true;
}

// Each pixel holds red, green and blue from bit 16 down, and its top byte is ignored: 0x00FF8000
// becomes 255, 128, 0 with alpha 255. px must not hold more than w * h pixels, because the loop
// runs over px while the buffer is sized from w and h.
bool MvWritePng(const std::string& path, int w, int h, const std::vector<uint32_t>& px) {
  std::vector<png_byte> rgba(size_t(w) * h * 4);
  for (size_t i = 0; i < px.size(); ++i) {
    rgba[4 * i + 0] = png_byte(px[i] >> 16);
    rgba[4 * i + 1] = png_byte(px[i] >> 8);
    rgba[4 * i + 2] = png_byte(px[i]);
    rgba[4 * i + 3] = 255;
  }
  png_image image;
  // libpng's simplified interface expects the structure zeroed and its version set before use.
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = png_uint_32(w);
  image.height = png_uint_32(h);
  image.format = PNG_FORMAT_RGBA;
  // A row stride of 0 tells libpng that the rows follow each other without gaps. It returns 0 on
  // failure.
  return png_image_write_to_file(&image, path.c_str(), 0, rgba.data(), 0, nullptr) != 0;
}

// The movie's bytes (M2V, or a program stream with the chord) and its first picture.
bool MvBuild(const MvDefinition& def, bool pss, std::string* out, std::vector<uint32_t>* first, std::string* error,
             const std::string& pngDir = std::string(), size_t audioRun = 0) {
  ciCircuit circuit;
  if (!circuit.Load(def.circuit, error)) return false;
  mvFlyover flyover;
  if (!flyover.Prepare(circuit, def.name.empty() ? circuit.m_name : def.name, def.settings.width,
                       def.settings.height, error))
    return false;
  mvEncoder encoder;
  if (!encoder.Open(def.settings, error)) return false;
  for (int i = 0; i < def.pictures; ++i) {
    const std::vector<uint32_t> picture = flyover.Draw(i, def.pictures);
    // MovieBuild passes null here because it has no use for a still; BuildMovies keeps this copy
    // for the still image.
    if (i == 0 && first) *first = picture;
    // A movie of 60 pictures writes picture000, picture025 and picture050. The three digits are a
    // minimum, so picture 1000 keeps all four.
    if (!pngDir.empty() && i % 25 == 0) {
      char name[32];
      std::snprintf(name, sizeof name, "/picture%03d.png", i);
      if (!MvWritePng(pngDir + name, def.settings.width, def.settings.height, picture)) {
        *error = "cannot write " + pngDir + name;
        return false;
      }
    }
    if (!encoder.Add(picture, error)) return false;
  }
  // The stream is taken from Bytes only after Finish has succeeded.
  if (!encoder.Finish(error)) return false;
  if (pss) {
    // The sound is made to last as long as the pictures. Dividing as doubles keeps the fraction:
    // 310 pictures at 25 a second need 12.4 seconds, not 12.
    std::string pcm = mvChord(double(def.pictures) / double(def.settings.rate));
    *out = mvMuxProgramStream(encoder.Bytes(), pcm, audioRun);
  } else {
    *out = encoder.Bytes();
  }
  return true;
}

// Options and the two file names may be mixed in any order. The movie and still paths in the
// description play no part here: OUT names the file, and --pss, not its extension, selects the
// program stream.
int MovieBuild(int argc, char** argv) {
  bool pss = false;
  int frames = -1;
  long audioRun = 0;
  std::string pngDir;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--pss") {
      pss = true;
    } else if (a == "--audio-interleave" && i + 1 < argc) {
      char* end = nullptr;
      audioRun = std::strtol(argv[++i], &end, 10);
      // Trailing characters are refused, and so is anything outside 1 to 67108864 bytes. That
      // leaves 0 free to mean the option was not given.
      if (*end || audioRun <= 0 || audioRun > (64L << 20)) return z8ToolUsage("movie-build");
    } else if (a == "--png" && i + 1 < argc) {
      pngDir = argv[++i];
    } else if (a == "--pictures" && i + 1 < argc) {
      frames = std::atoi(argv[++i]);
      // atoi gives 0 for a word that is not a number, so this check refuses that as well; -1 stays
      // the mark for no option.
      if (frames <= 0) return z8ToolUsage("movie-build");
    } else if (!a.empty() && a[0] == '-') {
      // An option that is last on the line without its value also ends up here, since the tests
      // above need a following word.
      return z8ToolUsage("movie-build");
    } else {
      files.push_back(a);
    }
  }
  // Checked after the loop so that --audio-interleave may stand before --pss.
  if (files.size() != 2 || (audioRun > 0 && !pss)) return z8ToolUsage("movie-build");
  MvDefinition def;
  std::string error, bytes;
  if (!MvParse(files[0], &def, &error)) {
    std::fprintf(stderr, "movie-build: %s\n", error.c_str());
    return 1;
  }
  // Must follow MvParse, which would otherwise overwrite the count with the description's own.
  if (frames > 0) def.pictures = frames;
  if (!MvBuild(def, pss, &bytes, nullptr, &error, pngDir, size_t(audioRun))) {
    std::fprintf(stderr, "movie-build: %s\n", error.c_str());
    return 1;
  }
  if (!z8WriteHostFile(files[1].c_str(), bytes)) {
    std::fprintf(stderr, "movie-build: cannot write %s\n", files[1].c_str());
    return 1;
  }
  return 0;
}

// Goes by the name alone, in all lower or all upper case. The length test comes first because
// size() - 4 would wrap around on a shorter path; an empty path therefore counts as plain video.
bool MvIsProgramStream(const std::string& path) {
  return path.size() >= 4 && (path.compare(path.size() - 4, 4, ".pss") == 0 || path.compare(path.size() - 4, 4, ".PSS") == 0);
}

int MovieDump(int argc, char** argv) {
  if (argc != 2) return z8ToolUsage("movie-dump");
  std::string bytes, error;
  if (!z8ReadHostFile(argv[1], &bytes)) {
    std::fprintf(stderr, "movie-dump: cannot read %s\n", argv[1]);
    return 1;
  }
  // The file's name, not its content, decides how the bytes are read and whether the packs and
  // audio line is printed.
  const bool pss = MvIsProgramStream(argv[1]);
  mvDump d;
  if (!mvDumpStream(bytes, pss, &d, &error)) {
    std::fprintf(stderr, "movie-dump: %s: %s\n", argv[1], error.c_str());
    return 1;
  }
  std::printf("bytes %zu\nsize %d x %d\nrate %.3f\npictures %d\nend code %s\n", bytes.size(), d.width, d.height,
              d.rate, d.pictures, d.endCode ? "yes" : "no");
  if (pss) std::printf("packs %d\naudio bytes %u\n", d.packs, d.audioBytes);
  return 0;
}

// Stops at the first description that fails, and what earlier ones added to the output stays
// there.
bool BuildMovies(const char* sourceDir, z8BuildDataOutput& out) {
  const std::string dir = std::string(sourceDir) + "/src/movies";
  DIR* d = opendir(dir.c_str());
  if (!d) return true;  // a tree without movies
  std::vector<std::string> names;
  while (dirent* e = readdir(d)) {
    const std::string n = e->d_name;
    // The length must exceed 4, so a file called just ".def" is not taken for a description.
    if (n.size() > 4 && n.compare(n.size() - 4, 4, ".def") == 0) names.push_back(n);
  }
  closedir(d);
  // readdir promises no order; sorting makes the movies go into the output in the same order on
  // every run.
  std::sort(names.begin(), names.end());
  for (const std::string& n : names) {
    MvDefinition def;
    std::string error, bytes;
    std::vector<uint32_t> first;
    // The description's movie path picks the container, and the interleave and PNG options keep
    // their defaults. The movie is encoded even when only a still is asked for, as the first
    // picture comes out of the same run.
    if (!MvParse(dir + "/" + n, &def, &error) ||
        !MvBuild(def, MvIsProgramStream(def.movie), &bytes, &first, &error)) {
      std::fprintf(stderr, "movies: %s\n", error.c_str());
      return false;
    }
    // Without a movie statement nothing is added here, but the still below is handled all the
    // same.
    if (!def.movie.empty() && !out.AddLoose(std::string("Z8_DEMO/") + def.movie, bytes)) return false;
    if (!def.still.empty()) {
      qlDTFPicture still;
      still.width = def.settings.width;
      still.height = def.settings.height;
      still.colours = first;
      std::string dtf;
      if (!qlDTFWrite(still, qlDTF_PS2CT32, false, &dtf, &error)) {
        std::fprintf(stderr, "movies: %s: %s\n", def.still.c_str(), error.c_str());
        return false;
      }
      if (!out.AddArchived(def.still, dtf)) return false;
    }
  }
  return true;
}

// The "every 25th picture" in this text is the literal 25 in MvBuild, so the two must change
// together.
const z8ToolCommand s_movieBuild("movie-build", "movie-build DEF OUT [--pss [--audio-interleave BYTES]] [--pictures N] [--png DIR]",
                                 "draws a movie description's fly-over of its circuit and encodes it as MPEG-2 "
                                 "video (I and P pictures, a group of 12, a fixed quantiser, the end code); "
                                 "--pss muxes it with a chord of ours as 48 kHz 16-bit stereo PCM into a program "
                                 "stream, its sound in runs of BYTES each ahead of its video with --audio-interleave; --pictures N makes a movie of N pictures instead (the camera still circles once); --png DIR writes every 25th picture as drawn",
                                 &MovieBuild);
const z8ToolCommand s_movieDump("movie-dump", "movie-dump FILE",
                                "a movie's size in bytes and pictures, its rate, its pictures, whether it ends with "
                                "its end code, and for a program stream its packs and PCM bytes",
                                &MovieDump);
const z8BuildDataStep s_movies("movies", &BuildMovies);

}  // namespace
