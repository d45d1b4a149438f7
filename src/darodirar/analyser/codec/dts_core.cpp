/*
 * Reads the DTS core header's bit fields in stream order, keeping the raw codes and stepping over
 * the rest so that later fields line up.
 */
#include "darodirar/analyser/codec/dts_core.h"

#include "darodirar/bytes/bit_reader.h"

namespace pomex::darodirar::analyser {

dtsCoreHeader readDTSCoreHeader(std::span<const uint8_t> afterSync) {
  bytes::BitReader b(afterSync);
  auto read = [&b](unsigned n) { return static_cast<uint32_t>(b.ReadOr(n, 0)); };
  dtsCoreHeader h;
  read(1);  // FTYPE
  read(5);  // SHORT
  h.cpf = read(1);
  h.nblks = read(7);
  h.fsize = read(14);
  h.amode = read(6);
  h.sfreq = read(4);
  h.rateCode = read(5);
  read(5);  // FIXEDBIT DYNF TIMEF AUXF HDCD
  h.extAudioID = read(3);
  h.extAudio = read(1);
  read(1);  // ASPF
  h.lff = read(2);
  read(1);  // HFLAG
  // These 16 bits exist only when cpf is 1; a wrong skip would shift pcmr and all after it.
  if (h.cpf == 1) read(16);
  read(1);  // FILTS
  read(4);  // VERNUM
  read(2);  // CHIST
  h.pcmr = read(3);
  h.complete = !b.Overran();
  read(2);  // SUMF SUMS
  h.dialnorm = read(4);
  read(4);  // SUBFS
  h.pchs = read(3);
  h.channelsComplete = !b.Overran();
  return h;
}

}  // namespace pomex::darodirar::analyser
