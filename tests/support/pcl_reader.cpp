/*
 * Splits a filter output at the PJL line that enters PCL and at the universal exit after it, then
 * walks the PCL part byte by byte. Each escape sequence is parsed into family, group, value and
 * parameter and handed to Reader::command, which builds PclPage values. Raster rows are
 * decompressed by the three free decoders, with a seed row kept per plane for delta-row transfers.
 * Malformed input is recorded in PclJob::errors rather than stopping the read.
 */
#include "support/pcl_reader.h"

#include <cstdlib>
#include <cstring>

std::vector<uint8_t> decodeRunLength(const std::vector<uint8_t> &data) {
  std::vector<uint8_t> row;
  // The data comes in pairs of a count minus one and a byte, so {2, 0xAA} gives three 0xAA bytes;
  // a trailing odd byte is ignored.
  for (size_t i = 0; i + 1 < data.size(); i += 2) row.insert(row.end(), data[i] + 1u, data[i + 1]);
  return row;
}

std::vector<uint8_t> decodePackBits(const std::vector<uint8_t> &data) {
  std::vector<uint8_t> row;
  for (size_t i = 0; i < data.size();) {
    // The control byte is read as signed. 0..127 copies the next control+1 bytes (fewer if the
    // data ends), -1..-127 repeats the next byte 1-control times, and -128 does nothing. For
    // example, {0xFE, 0x55} gives three 0x55 bytes.
    int control = static_cast<int8_t>(data[i++]);
    if (control >= 0) {
      size_t n = std::min<size_t>(control + 1u, data.size() - i);
      row.insert(row.end(), data.begin() + i, data.begin() + i + n);
      i += n;
    } else if (control != -128 && i < data.size()) {
      row.insert(row.end(), 1u - control, data[i++]);
    }
  }
  return row;
}

std::vector<uint8_t> decodeDeltaRow(const std::vector<uint8_t> &data, const std::vector<uint8_t> &seed) {
  std::vector<uint8_t> row = seed;
  size_t at = 0;
  for (size_t i = 0; i < data.size();) {
    uint8_t command = data[i++];
    // The top three bits give the byte count minus one, and the low five bits give the offset from
    // just after the last replaced byte. For example, 0x43 replaces 3 bytes starting 3 bytes on.
    size_t count = (command >> 5) + 1u;
    size_t offset = command & 31u;
    // An offset of 31 continues in the following bytes, each added to it, until a byte below 255;
    // if the data ends inside them, the row so far is returned.
    if (offset == 31) {
      uint8_t more;
      do {
        if (i >= data.size()) return row;
        more = data[i++];
        offset += more;
      } while (more == 255);
    }
    at += offset;
    for (size_t k = 0; k < count && i < data.size(); ++k, ++at) {
      if (at >= row.size()) row.resize(at + 1, 0);
      row[at] = data[i++];
    }
  }
  return row;
}

namespace {

// Parser state for one PCL part: the page being built, the row index the next transfer fills, and
// the planes of the row being assembled.
struct Reader {
  PclJob &job;
  const std::string &s;
  size_t p = 0;
  PclPage page;
  bool pageOpen = false;
  int nextRow = 0;
  std::vector<std::vector<uint8_t>> seeds;  // per plane of a row
  std::vector<uint8_t> rowSoFar;             // planes of the row being sent
  size_t planeIndex = 0;

  // A colour plane holds 3 bytes per pixel, and a monochrome plane one bit per pixel rounded up;
  // width 10 gives 30 or 2 bytes.
  size_t rowBytes() const { return page.color ? 3u * page.width : (page.width + 7u) / 8u; }

  void openPage() {
    if (!pageOpen) {
      page = PclPage{};
      pageOpen = true;
    }
  }
  // Unsent rows become zero rows of the current length, so each page holds exactly height rows. A
  // page closed before any setup is still recorded, with no rows.
  void closePage(const char *how) {
    openPage();
    page.endedBy = how;
    page.rows.resize(page.height, std::vector<uint8_t>());
    for (auto &row : page.rows)
      if (row.empty()) row.assign(rowBytes(), 0);
    job.pages.push_back(page);
    pageOpen = false;
  }

  std::vector<uint8_t> decode(const std::vector<uint8_t> &data) {
    if (seeds.size() <= planeIndex) seeds.resize(planeIndex + 1);
    std::vector<uint8_t> &seed = seeds[planeIndex];
    // A seed is reset to zeros whenever the row length changes, so a first delta row decodes
    // against blank bytes.
    if (seed.size() != rowBytes()) seed.assign(rowBytes(), 0);
    std::vector<uint8_t> row;
    switch (page.method) {
      case 0: row = data; break;
      case 1: row = decodeRunLength(data); break;
      case 2: row = decodePackBits(data); break;
      case 3: row = decodeDeltaRow(data, seed); break;
      // After the padding below, an unknown method yields an all-zero row.
      default: job.errors.push_back("unknown method " + std::to_string(page.method)); break;
    }
    row.resize(rowBytes(), 0);  // PCL pads short rows with zeros and drops the excess
    seed = row;
    return row;
  }

  void command(char family, char group, double value, char param, const std::string &data) {
    int n = static_cast<int>(value);
    if (family == '*' && group == 'r' && param == 'S') { openPage(); page.width = n; }
    else if (family == '*' && group == 'r' && param == 'T') { openPage(); page.height = n; }
    else if (family == '*' && group == 't' && param == 'R') { openPage(); page.resolution = n; }
    else if (family == '*' && group == 'v' && param == 'W') { openPage(); page.color = true; }
    else if (family == '*' && group == 'r' && param == 'A') {
      openPage();
      page.events.push_back("start");
      nextRow = 0;
      seeds.clear();
      // Starting raster clears the rows and seeds, so each raster block begins from blank.
      page.rows.assign(page.height, std::vector<uint8_t>());
    } else if (family == '*' && group == 'b' && param == 'M') {
      page.method = n;
      page.events.push_back("method " + std::to_string(n));
    } else if (family == '*' && group == 'b' && param == 'Y') {
      nextRow += n;
      // Delta rows after a skip decode against zeros, not against the row above the gap.
      seeds.clear();
      page.events.push_back("skip " + std::to_string(n));
    } else if (family == '*' && group == 'b' && (param == 'V' || param == 'W')) {
      ++page.transfers;
      std::vector<uint8_t> plane = decode(std::vector<uint8_t>(data.begin(), data.end()));
      rowSoFar.insert(rowSoFar.end(), plane.begin(), plane.end());
      ++planeIndex;
      // V adds one plane and keeps the row open; W adds the last plane, stores the assembled row
      // and moves on to the next row index.
      if (param == 'W') {
        if (nextRow < page.height) page.rows[nextRow] = rowSoFar;
        else job.errors.push_back("row beyond the page height");
        page.events.push_back("row " + std::to_string(nextRow));
        ++nextRow;
        rowSoFar.clear();
        planeIndex = 0;
      }
    } else if (family == '*' && group == 'r' && param == 'C') {
      page.events.push_back("end");
    } else if (family == '&' && group == 'a' && param == 'G') {
      closePage("side");
    }
  }

  // One escape sequence at s[p] == ESC.
  void escape() {
    ++p;
    if (p >= s.size()) return;
    char family = s[p++];
    if (family < 0x21 || family > 0x2F) return;  // two-character sequence such as ESC E
    char group = 0;
    if (p < s.size() && s[p] >= 0x60 && s[p] <= 0x7E) group = s[p++];
    // One sequence may chain several commands. A lower-case parameter continues it and an
    // upper-case one (0x40..0x5E) ends it; both map to the same upper-case letter.
    for (;;) {
      size_t start = p;
      while (p < s.size() && (std::strchr("0123456789.+-", s[p]) && s[p] != 0)) ++p;
      double value = std::atof(s.substr(start, p - start).c_str());
      if (p >= s.size()) return;
      char param = s[p++];
      bool last = param >= 0x40 && param <= 0x5E;
      char upper = last ? param : static_cast<char>(param - 0x20);
      std::string data;
      // Only these commands carry binary data, and the value gives its length. The data is sliced
      // out here so its bytes are never parsed as PCL.
      bool carriesData = family == '*' && ((group == 'b' && (upper == 'W' || upper == 'V')) ||
                                           (group == 'v' && upper == 'W') || (group == 'o' && upper == 'W'));
      if (carriesData) {
        size_t n = static_cast<size_t>(value);
        if (p + n > s.size()) {
          job.errors.push_back("data runs past the end");
          n = s.size() - p;
        }
        data = s.substr(p, n);
        p += n;
      }
      command(family, group, value, upper, data);
      if (last) return;
    }
  }

  void run() {
    while (p < s.size()) {
      char c = s[p];
      if (c == '\x1b') {
        escape();
      } else {
        if (c == '\f') closePage("formfeed");
        ++p;
      }
    }
  }
};

}  // namespace

PclJob readPcl(const std::string &output) {
  PclJob job;
  const std::string enter = "@PJL ENTER LANGUAGE=PCL\r\n";
  size_t start = output.find(enter);
  // Without the PCL entry line, the whole output counts as PJL and no pages are read.
  if (start == std::string::npos) {
    job.pjl = output;
    return job;
  }
  start += enter.size();
  size_t end = output.find("\x1b%-12345X", start);
  job.pjl = output.substr(0, start);
  job.pcl = output.substr(start, end == std::string::npos ? std::string::npos : end - start);
  if (end != std::string::npos) job.trailer = output.substr(end);
  Reader reader{job, job.pcl};
  reader.run();
  return job;
}

double dotDensity(const PclPage &page) {
  uint64_t set = 0, total = 0;
  for (const auto &row : page.rows) {
    for (int x = 0; x < page.width; ++x) {
      // Rows shorter than the width stop early, so only bits that are present are counted. Bit 7
      // of each byte is the leftmost pixel.
      if (static_cast<size_t>(x / 8) >= row.size()) break;
      set += (row[x / 8] >> (7 - x % 8)) & 1;
      ++total;
    }
  }
  return total ? static_cast<double>(set) / static_cast<double>(total) : 0;
}
