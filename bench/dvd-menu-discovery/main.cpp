// Menu discovery over a disc of many menu cells, each with buttons that change registers: the
// bytes read from the menu VOBs and the peak memory. The disc is made by the test kit's
// builders in a temporary folder. Exits 1 when the discovery reads 100 MiB or more.
//
// Usage: dvd-menu-discovery [CELLS] [SECTORS_PER_CELL]
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/format.h"
#include "dvdvideo/engine/resolver.h"
#include "dvdvideo/ifo/ifo.h"
#include "testing/dvd_subpicture_writer.h"
#include "testing/ifo_builder.h"
#include "testing/ps_writer.h"

namespace fs = std::filesystem;
using namespace pomex;
namespace tk = pomex::testing;

namespace {

constexpr int64_t kReadBudget = 100 * 1024 * 1024;

void write(const fs::path& p, const tk::Bytes& b) {
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// One menu cell: a NAV pack with four buttons, its sub-picture, then video padding.
void cell(tk::PsWriter& w, int index, int cells, int sectors) {
  tk::NavPci pci;
  pci.button_group_count = 1;
  pci.button_count = 4;
  pci.selectable_count = 4;
  pci.button_colors[0] = 0x32100FFF;
  for (int b = 0; b < 4; ++b) {
    tk::NavButton nb;
    nb.color_group = 1;
    nb.x_start = uint16_t(40 + 70 * b);
    nb.x_end = uint16_t(nb.x_start + 60);
    nb.y_start = 100;
    nb.y_end = 130;
    if (b == 0) {
      uint16_t next = uint16_t(index % cells + 1);  // the next menu, around the ring
      nb.command = {0x20, 0x04, 0, 0, 0, 0, uint8_t(next >> 8), uint8_t(next)};
    } else {
      nb.command = {0x71, 0x00, 0, 0x00, 0, uint8_t(b), 0, 0};  // g0 = b: a new state, same menu
    }
    pci.records.push_back(nb);
  }
  tk::NavDsi dsi;
  dsi.vob_id = 1;
  dsi.cell_id = uint8_t(index);
  w.Nav(pci, dsi);
  tk::SubpictureSpec spu;
  spu.X = 40;
  spu.Y = 100;
  spu.Width = 280;
  spu.Height = 31;
  spu.Pixels.assign(size_t(spu.Width * spu.Height), 1);
  spu.Forced = true;
  w.Stream(tk::kPsPrivateStream1, tk::BuildSubpicture(spu), 0, tk::DvdSubpicturePrivateHeader(0x20));
  while (int(w.NextSector()) % sectors != 0) w.Pack({});
}

}  // namespace

int main(int argc, char** argv) {
  int cells = argc > 1 ? std::atoi(argv[1]) : 50;
  int sectors = argc > 2 ? std::atoi(argv[2]) : 256;
  fs::path dir = fs::temp_directory_path() / Sprintf("dvd-menu-discovery-%d", int64_t(::getpid()));
  fs::create_directories(dir);
  tk::PsWriter w;
  tk::VTSSpec vts;
  tk::IfoLanguageUnit unit;
  for (int i = 1; i <= cells; ++i) {
    uint32_t first = w.NextSector();
    cell(w, i, cells, sectors);
    tk::IfoPGC pgc;
    pgc.entry = i == 1 ? 0x83 : 0x00;
    pgc.program_map = {1};
    tk::IfoCell c;
    c.first_sector = first;
    c.last_sector = w.NextSector() - 1;
    c.last_vobu_start_sector = first;
    c.cell_id = uint8_t(i);
    pgc.cells = {c};
    pgc.palette[1] = 0xEB8080;
    unit.pgcs.push_back(pgc);
  }
  vts.menus = {unit};
  tk::VMGSpec vmg;
  write(dir / "VIDEO_TS.IFO", tk::BuildVMGI(vmg));
  write(dir / "VTS_01_0.IFO", tk::BuildVTSI(vts));
  write(dir / "VTS_01_0.VOB", w.bytes());

  Result<dvdvideo::ifo::Disc> disc = dvdvideo::ifo::InspectDirectory(dir.string());
  if (!disc) {
    std::fprintf(stderr, "inventory: %s\n", disc.error().Message().c_str());
    return 2;
  }
  auto resolver = dvdvideo::engine::directoryResolver::New(dir.string(), {});
  if (!resolver) {
    std::fprintf(stderr, "resolver: %s\n", resolver.error().Message().c_str());
    return 2;
  }
  dvdvideo::graph::Options o;
  o.MaxItems = 32;
  auto [found, err] = dvdvideo::graph::Discover(Context::Background(), resolver->get(), *disc, o);
  struct rusage ru {};
  ::getrusage(RUSAGE_SELF, &ru);
  int64_t read = (*resolver)->bytesRead();
  std::string line =
      Sprintf("cells=%d vob_bytes=%d states=%d buttons=%d screens=%d scans=%d bytes_read=%d max_rss_kib=%d", cells,
              w.bytes().size(), found.VisitedStates, found.VisitedButtons, found.Screens.size(),
              (*resolver)->scansRead(), read, int64_t(ru.ru_maxrss));
  if (err) line += " error=" + err.Message();
  std::printf("%s\n", line.c_str());
  fs::remove_all(dir);
  return read < kReadBudget ? 0 : 1;
}
