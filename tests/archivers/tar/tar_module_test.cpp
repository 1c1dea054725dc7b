// TAR32.DLL as the program uses it: loaded from the module directory, called
// through its exports, and driven by the check engine over the fixtures.
#include "../kit/module_harness.h"

namespace {

using namespace tessel;
using namespace tessel::module_tests;

// Directory of the tar fixtures. Rows give file names relative to it, and missing_file depends on
// no-such-file.tar not being there. TESSEL_TEST_DATA must be a string literal for the
// concatenation with "/tar" to compile. Some expected texts hold non-ASCII member names, so this
// source must keep its UTF-8 encoding, or those literals change bytes.
const std::string kData = TESSEL_TEST_DATA "/tar";

// Mode 2 passes exactly when Main gives 0.
const FixtureRow kRows[] = {
    // Plain tar from every dialect: only the structure can be verified.
    {"gnu", "good-gnu.tar", 0, 1, "NOTE   structure only: a plain tar"},
    {"gnu_long_name", "good-gnu.tar", 0, 1, "OK     ./sub/long-name-long-name-"},
    {"pax", "good-pax.tar", 0, 1, "OK     ./sub/日本語.txt  (11 bytes)"},
    {"ustar_prefix", "good-ustar.tar", 0, 1, "OK     sub/日本語.txt  (11 bytes)"},
    {"v7", "good-v7.tar", 0, 1, "OK     text.txt  (12704 bytes)"},
    {"python_pax", "good-python.tar", 0, 1, "OK     sub/  (directory)"},
    {"empty", "good-empty.tar", 0, 1, "TAR: 0 members, all OK"},
    {"sparse_gnu", "good-sparse-gnu.tar", 0, 1, "OK     sparse.img  (sparse, 593920 bytes, 36864 stored)"},
    {"sparse_pax00", "good-sparse-pax00.tar", 0, 1, "OK     sparse.img  (sparse, 593920 bytes, 36864 stored)"},
    {"sparse_pax01", "good-sparse-pax01.tar", 0, 1, "OK     sparse.img  (sparse, 593920 bytes, 36864 stored)"},
    {"sparse_pax10", "good-sparse-pax10.tar", 0, 1, "OK     sparse.img  (sparse, 593920 bytes, 36864 stored)"},
    // Every compressor, read to the end of its stream.
    {"gzip", "good-gnu.tar.gz", 0, 1, "NOTE   gzip: 1 member, CRC-32 and size verified"},
    {"tgz", "good-gnu.tgz", 0, 1, "NOTE   gzip: 1 member"},
    {"pigz", "good-pigz.tar.gz", 0, 1, "NOTE   gzip: 1 member"},
    {"gzip_members", "good-multimember.tar.gz", 0, 1, "NOTE   gzip: 2 members, CRC-32 and size verified"},
    {"python_gzip", "good-python.tar.gz", 0, 1, "OK     text.txt  (12704 bytes)"},
    {"bzip2", "good-gnu.tar.bz2", 0, 1, "NOTE   bzip2: 1 stream, every block CRC and stream CRC verified"},
    {"bzip2_streams", "good-multistream.tar.bz2", 0, 1, "NOTE   bzip2: 2 streams"},
    {"python_bzip2", "good-python.tar.bz2", 0, 1, "TAR: 4 members, all OK"},
    {"xz", "good-gnu.tar.xz", 0, 1, "NOTE   xz: 1 stream, every block's CRC-64 and the index verified"},
    {"xz_blocks", "good-blocks.tar.xz", 0, 1, "NOTE   xz: 1 stream, every block's CRC-64"},
    {"xz_crc32", "good-crc32.tar.xz", 0, 1, "every block's CRC-32"},
    {"xz_sha256", "good-sha256.tar.xz", 0, 1, "every block's SHA-256"},
    {"xz_streams", "good-two-streams.tar.xz", 0, 1, "NOTE   xz: 2 streams"},
    {"xz_no_check", "good-nocheck.tar.xz", 0, 1, "NOTE   structure only: the compressed stream holds no checksum"},
    {"python_xz", "good-python.tar.xz", 0, 1, "TAR: 4 members, all OK"},
    {"zstd", "good-gnu.tar.zst", 0, 1, "NOTE   zstd: 1 frame, content checksum and content size verified"},
    {"zstd_frames", "good-frames.tar.zst", 0, 1, "NOTE   zstd: 2 frames (and 1 skippable)"},
    {"zstd_no_check", "good-nocheck.tar.zst", 0, 1, "NOTE   structure only: the compressed stream"},
    {"lz4", "good-gnu.tar.lz4", 0, 1, "NOTE   lz4: 1 frame, content checksum verified"},
    {"lz4_block_checks", "good-blockcheck.tar.lz4", 0, 1, "content and block checksums verified"},
    {"lz4_legacy", "good-legacy.tar.lz4", 0, 1, "NOTE   structure only: the compressed stream"},
    {"lzip", "good-gnu.tar.lz", 0, 1, "NOTE   lzip: 1 member, CRC-32 and sizes verified"},
    {"lzip_members", "good-multimember.tar.lz", 0, 1, "NOTE   lzip: 2 members"},
    // Single compressed files: one member, named as the stream keeps it or after the file.
    {"single_gzip", "good-single.txt.gz", 0, 1, "OK     text.txt  (12704 bytes)"},
    {"single_gzip_header_crc", "good-header-crc.txt.gz", 0, 1, "OK     text.txt  (12704 bytes)"},
    {"single_bzip2", "good-single.txt.bz2", 0, 1, "OK     good-single.txt  (12704 bytes)"},
    {"single_xz", "good-single.txt.xz", 0, 1, "OK     good-single.txt  (12704 bytes)"},
    {"single_zstd", "good-single.txt.zst", 0, 1, "OK     good-single.txt  (12704 bytes)"},
    {"single_lz4", "good-single.txt.lz4", 0, 1, "OK     good-single.txt  (12704 bytes)"},
    {"single_lzip", "good-single.txt.lz", 0, 1, "OK     good-single.txt  (12704 bytes)"},
    // Zero bytes after the stream (tape blocking) pass, as gzip -t says.
    {"trailing_zeros", "good-trailing-zeros.txt.gz", 0, 1, "NOTE   1024 zero bytes after the end of the stream"},
    // Bytes after the end blocks are not read by any tar; they are noted.
    {"junk_after_end", "good-junk-after-end.tar", 0, 1, "bytes after the end blocks, not all zero"},
    {"second_end_block", "bad-second-end-block.tar", 0, 1, "the second end block at offset 39936 is not zero"},

    // gzip: bsdtar passes the first three (it never reads the trailer).
    {"gzip_crc", "bad-crc.tar.gz", 32780, 1, "ERROR  (archive)  gzip member 1: CRC-32 mismatch"},
    {"gzip_crc_tgz", "bad-crc-flipped.tgz", 32780, 1, "gzip member 1: CRC-32 mismatch"},
    {"gzip_size", "bad-isize.tar.gz", 32780, 1, "gzip member 1: size in the trailer does not match the data"},
    {"gzip_data", "bad-data.tar.gz", 32780, 1, "gzip member 1: CRC-32 mismatch"},
    {"gzip_second_member", "bad-second-member.tar.gz", 32780, 1, "gzip member 2: CRC-32 mismatch"},
    {"gzip_header_crc", "bad-header-crc.txt.gz", 32790, 1,
     "ERROR  bad-header-crc.txt  gzip member 1: header CRC-16 mismatch"},
    {"gzip_trailing", "bad-trailing.tar.gz", 32791, 1, "8 bytes after the end of the stream at offset 15957"},
    {"gzip_cut_data", "cut-data.tar.gz", 32794, 1, "ERROR  ./hex.txt  gzip member 1: cut short"},
    {"gzip_cut_trailer", "cut-trailer.tar.gz", 32794, 1, "gzip member 1: cut short"},
    {"gzip_method", "unsupported-method.gz", 32777, 1, "gzip member 1: compression method 9 (not deflate)"},
    {"compress", "unsupported-compress.tar.Z", 32777, 1, "compress (LZW, .Z) data: no decoder for it here"},
    // bzip2
    {"bzip2_block", "bad-block.tar.bz2", 32780, 1, "bzip2 stream 1: block CRC does not match"},
    {"bzip2_stream_crc", "bad-stream-crc.tar.bz2", 32780, 1, "bzip2 stream 1: stream CRC does not match"},
    {"bzip2_second_stream", "bad-second-stream.tar.bz2", 32780, 1, "bzip2 stream 2: stream CRC does not match"},
    {"bzip2_cut", "cut.tar.bz2", 32794, 1, "bzip2 stream 1: cut short"},
    // xz: the data, a block's check, the index, the footer; an unknown check is unsupported.
    {"xz_data", "bad-data.tar.xz", 32780, 1, "xz stream 1: compressed data broken, or a block check"},
    {"xz_check", "bad-check.tar.xz", 32780, 1, "xz stream 1: compressed data broken, or a block check"},
    {"xz_index", "bad-index.tar.xz", 32780, 1, "xz stream 1: compressed data broken"},
    {"xz_footer", "bad-footer.tar.xz", 32780, 1, "xz stream 1: compressed data broken"},
    {"xz_third_block", "bad-third-block.tar.xz", 32780, 1, "ERROR  ./m3.bin  xz stream 1"},
    {"xz_cut", "cut.tar.xz", 32794, 1, "xz stream 1: cut short"},
    {"xz_unknown_check", "unsupported-check.tar.xz", 32777, 1, "xz stream 1: check type 11 not supported"},
    // zstd
    {"zstd_data", "bad-data.tar.zst", 32780, 1, "zstd frame 1: content checksum mismatch"},
    {"zstd_checksum", "bad-checksum.tar.zst", 32780, 1, "zstd frame 1: content checksum mismatch"},
    {"zstd_cut", "cut.tar.zst", 32794, 1, "zstd frame 1: cut short"},
    {"zstd_trailing", "bad-trailing.tar.zst", 32791, 1, "8 bytes after the end of the stream"},
    {"zstd_dictionary", "unsupported-dictionary.txt.zst", 32777, 1, "zstd frame 1: needs a dictionary"},
    // A flip zstd has no checksum to see: the walk passes it and says what it could check.
    {"zstd_no_check_flip", "bad-data-nocheck.tar.zst", 0, 1, "NOTE   structure only"},
    // lz4: the content checksum lies after the tar's end blocks (bsdtar stops before it).
    {"lz4_content_checksum", "bad-content-checksum.tar.lz4", 32780, 1, "lz4 frame 1: checksum mismatch"},
    {"lz4_block_checksum", "bad-block-checksum.tar.lz4", 32780, 1, "ERROR_blockChecksum_invalid"},
    {"lz4_data", "bad-data.tar.lz4", 32780, 1, "lz4 frame 1"},
    {"lz4_cut", "cut.tar.lz4", 32794, 1, "lz4 frame 1: cut short"},
    {"lz4_legacy_cut", "cut-legacy.tar.lz4", 32794, 1, "lz4 frame 1: cut short"},
    // lzip
    {"lzip_data", "bad-data.tar.lz", 32780, 1, "lzip member 1: compressed data broken"},
    {"lzip_crc", "bad-crc.tar.lz", 32780, 1, "lzip member 1: compressed data broken, or CRC-32 or size mismatch"},
    {"lzip_size", "bad-size.tar.lz", 32780, 1, "lzip member 1"},
    {"lzip_cut", "cut.tar.lz", 32794, 1, "lzip member 1: cut short"},
    // The tar walk's own findings.
    {"header_checksum", "bad-header-checksum.tar", 32790, 1, "header checksum mismatch at offset 22016"},
    {"size_field", "bad-size-field.tar", 32791, 1, "size field broken at offset 0"},
    {"pax_record", "bad-pax-record.tar", 32791, 1, "pax extended header broken (pax record length out of range"},
    {"sparse_map", "bad-sparse-map.tar", 32791, 1, "ERROR  sparse.img  sparse map broken (33767 bytes mapped"},
    {"sparse_map_pax10", "bad-sparse-map-pax10.tar", 32791, 1, "ERROR  sparse.img  sparse map in the data broken"},
    {"cut_member", "cut-member.tar", 32794, 1, "ERROR  ./hex.txt  cut short (the archive ends inside this member)"},
    {"cut_header", "cut-header.tar", 32794, 1, "cut short inside a header at offset 22016"},
    {"cut_no_end_blocks", "cut-no-end-blocks.tar", 32794, 1, "the archive ends without its end blocks"},
    // Not ours.
    {"not_tar", "not-tar.tar", 32795, 0, "not a tar archive nor a compressed file"},
    {"lzh_named_tar", "lzh-named.tar.gz", 32795, 0, "(the file's own archive is LZH)"},
    {"missing_file", "no-such-file.tar", 32792, 0, "cannot open the file"},
};

// An empty parameterized fixture; each instance gets one FixtureRow. The expected code comes from
// the row, not from the file's name: bad-second-end-block.tar and bad-data-nocheck.tar.zst both
// expect 0, the latter with a structure-only note. The fourth field is 0 only for not_tar,
// lzh_named_tar and missing_file, the rows whose file is not taken as this format or cannot be
// opened. Every cut-short row, from gzip_cut_data to cut_no_end_blocks, shares 32794.
class TarFixture : public ::testing::TestWithParam<FixtureRow> {};

// Each row runs CheckFixture with the tar format, the compressed and single-file rows included.
// Single files differ in the member name they expect: good-single.txt.bz2 expects good-single.txt,
// the file name without .bz2, while good-single.txt.gz expects text.txt. Offsets in the expected
// texts sit on 512-byte boundaries, 22016 being 43 × 512 and 39936 being 78 × 512. Regenerating a
// fixture with other content moves them, and the row must follow.
TEST_P(TarFixture, ModuleAndEngineAnswers) { CheckFixture(Format::Tar, kData, GetParam()); }

// Test names come from each row's first field, e.g.
// Fixtures/TarFixture.ModuleAndEngineAnswers/gzip_crc. Because a row is named by that field and
// not by its file, one fixture can be checked for several texts. good-gnu.tar backs both gnu and
// gnu_long_name, and each such row needs its own unique name.
INSTANTIATE_TEST_SUITE_P(Fixtures, TarFixture, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
