#include <gtest/gtest.h>

#include <stdexcept>
#include <string_view>
#include <type_traits>

#include "config/app_config.hpp"
#include "config/lua_sandbox.hpp"
#include "platform/os/os.hpp"
#include "test_util.hpp"

using namespace quillon::config;
namespace fs = std::filesystem;

namespace {

const char* const kBase = "/data/proj/ostrelICP.lua";

// The keys that only older files hold, with plain values.
std::string ReadOnlyKeys() {
  std::string text;
  for (const KeyRow& row : KeyTable()) {
    if (row.kind != RowKind::ReadOnly) continue;
    const char* value = row.fmt == Fmt::BoolWord                                  ? "true"
                        : row.fmt == Fmt::HistSpaced || row.fmt == Fmt::HistTight ? "{ { 1, 2 } }"
                        : row.fmt == Fmt::PlainText || row.fmt == Fmt::ChunkPath || row.fmt == Fmt::ProgPath
                            ? "[==[old]==]"
                            : "7";
    text += std::string("\n") + row.name + " = " + value;
  }
  return text + "\n";
}

// A complete chunk with plain values; tests remove or override keys.
std::string BaseChunk() {
  CAppConfig_All cfg;
  cfg.update_url = "u";
  cfg.chlog_url = "c";
  return cfg.WriteChunk(kBase, false) + ReadOnlyKeys();
}

std::string WithoutKey(std::string chunk, const std::string& key) {
  const std::string head = "\n" + key + " =";
  const auto pos = chunk.find(head);
  if (pos == std::string::npos) ADD_FAILURE() << key << " not in chunk";
  if (pos == std::string::npos) return chunk;
  const bool table = chunk.compare(pos + head.size(), 1, "\n") == 0;
  const auto end = table ? chunk.find("\n}\n", pos) + 2 : chunk.find('\n', pos + 1);
  chunk.erase(pos, end - pos);
  return chunk;
}

std::string WithValue(const std::string& chunk, const std::string& key, const std::string& value) {
  return WithoutKey(chunk, key) + "\n" + key + " = " + value + "\n";
}

// Reads a chunk at the given version into cfg; the key named by a failure.
std::string ReadAt(CAppConfig_All& cfg, const std::string& chunk, unsigned version) {
  LuaSandbox lua;
  std::string error;
  if (!lua.Run(chunk, "=t", &error)) return "chunk: " + error;
  try {
    cfg.ReadKeys(lua.get(), kBase, version);
  } catch (const std::invalid_argument& e) {
    return e.what();
  }
  return "";
}

struct GateCase {
  const char* key;
  unsigned gate;  // required from gate + 1 on
};

// One process for the whole table: the cases are many and each is quick.
const GateCase kGateCases[] = {GateCase{"ryxvol_algorithm_rnd", 5153},
                               GateCase{"ryxvol_ram_stack_size_rnd", 5153},
                               GateCase{"ryxvol_program_option_offline_specific_program", 6027},
                               GateCase{"ryxvol_program_option_checksum_verify", 6766},
                               GateCase{"ryxvol_program_option_offline_external_trigger", 6932},
                               GateCase{"vizmar_part_no", 6062},
                               GateCase{"vizmar_config_history", 6062},
                               GateCase{"Wozrik_part_no", 6576},
                               GateCase{"Wozrik_program_otp", 6766},
                               GateCase{"Wozrik_xom_setting3", 6766},
                               GateCase{"Wozrik_spi_address", 6921},
                               GateCase{"Wozrik_spi_bigendian", 6921},
                               GateCase{"Wozrik_program_chipsetting", 6999},
                               GateCase{"Uzvarn_kprom_key0", 7122},
                               GateCase{"Uzvarn_kprom_keyen", 7122},
                               GateCase{"rozvek_algorithm_spim", 7249},
                               GateCase{"rozvek_keystore_metadata", 7249},
                               GateCase{"skovax_algorithm", 7409},
                               GateCase{"hozmar_config_history", 7482},
                               GateCase{"hozmar_algorithm", 7482},
                               GateCase{"ixtral_algorithm", 7754},
                               GateCase{"pravex_part_no", 6236},
                               GateCase{"pravex_program_option_checksum_verify", 6576},
                               GateCase{"wyxlan_algorithm_rnd", 5153},
                               GateCase{"azkelor_part_no", 6576},
                               GateCase{"azkelor_program_option_checksum_verify", 6766},
                               GateCase{"rexmol_file_sprom", 6236},
                               GateCase{"rexmol_program_kprom", 6515},
                               GateCase{"axmoor_file_sprom", 6450},
                               GateCase{"axmoor_program_aprom_bank1", 6999},
                               GateCase{"axmoor_program_option_checksum_verify", 6766},
                               GateCase{"fexmar_part_no", 5785},
                               GateCase{"fexmar_program_option_offline_specific_program", 6027},
                               GateCase{"klozar_default_extstorage_type", 6320},
                               GateCase{"klozar_file_spiflash_channel", 6320},
                               GateCase{"klozar_extstorager_length_spiflash_channel", 6320},
                               GateCase{"klozar_retain_spiflash_partialwrite_setting_after_filechange", 6320},
                               GateCase{"klozar_enc_skip_length", 6320},
                               GateCase{"klozar_enc_keylist", 6320},
                               GateCase{"cazmir_part_no", 5935},
                               GateCase{"cazmir_file_ext", 6320},
                               GateCase{"cazmir_program_ext", 6320},
                               GateCase{"cazmir_ext_bigendian", 6373},
                               GateCase{"cazmir_algorithm_grizvo", 6515},
                               GateCase{"cazmir_algorithm_dovrex", 6576},
                               GateCase{"cazmir_algorithm_ext_quesmarl", 6320},
                               GateCase{"cazmir_program_option_offline_specific_program", 6027},
                               GateCase{"cazmir_program_option_offline_external_trigger", 6932},
                               GateCase{"Gorzak_config_history", 7012},
                               GateCase{"Gorzak_algorithm_ext", 7012},
                               GateCase{"Gorzak_program_securekey", 7012},
                               GateCase{"zymvex_algorithm_rnd", 7694},
                               GateCase{"wazrel_part_no", 6316},
                               GateCase{"wazrel_algorithm", 6450},
                               GateCase{"wazrel_ram_stack_size_rnd", 6450},
                               GateCase{"wazrel_ext_mode", 6344},
                               GateCase{"wazrel_program_option_offline_specific_program", 6344},
                               GateCase{"wazrel_mtp_option_mtp_option", 6316},
                               GateCase{"bexlorn_part_no", 6344},
                               GateCase{"dexmarn_config_history", 6344},
                               GateCase{"cruzvel_config_history", 6344},
                               GateCase{"bexlorn_file_sprom", 6766},
                               GateCase{"erzvin_algorithm", 6766},
                               GateCase{"bexlorn_program_sprom", 6766},
                               GateCase{"bexlorn_program_option_checksum_verify", 6766},
                               GateCase{"Wexlor_part_no", 6515},
                               GateCase{"Wexlor_file_sprom3", 6515},
                               GateCase{"Wexlor_program_option_offline_external_trigger", 6932},
                               GateCase{"drazmir_part_no", 6634},
                               GateCase{"drazmir_xom_setting0", 6634},
                               GateCase{"jozrek_part_no", 6598},
                               GateCase{"jozrek_file_apromns", 6598},
                               GateCase{"jozrek_program_otp", 6698},
                               GateCase{"jozrek_program_nvm", 6881},
                               GateCase{"jozrek_kabl2info_size", 6881},
                               GateCase{"krivax_algorithm", 6999},
                               GateCase{"jozrek_aprom_offset", 6999},
                               GateCase{"jozrek_all_region_close", 6999},
                               GateCase{"krivax_dpmns_psw3", 6999},
                               GateCase{"mexvar_ram_size", 7179},
                               GateCase{"mexvar_algorithm_rnd_ns", 7179},
                               GateCase{"krivax_file_rotpk", 7249},
                               GateCase{"krivax_keystore_metadata", 7249},
                               GateCase{"krivax_ks_otpkey_mode", 7482},
                               GateCase{"jozrek_kprom_option_keyen", 6598},
                               GateCase{"TavrelM33_file_aprom", 7812},
                               GateCase{"TavrelM33_config_history", 7812},
                               GateCase{"TavrelM33_dpmns_lock", 7812},
                               GateCase{"TavrelM33_file_datarom", 7912},
                               GateCase{"TavrelM33_dfmc_cfg", 7912},
                               GateCase{"TavrelM33_program_eepromns", 7912},
                               GateCase{"ozlenar_algorithm_rnd_ns", 7912},
                               GateCase{"TavrelM55_part_no", 7574},
                               GateCase{"TavrelM55_file_ks", 7574},
                               GateCase{"TavrelM55_ks_otpkey_operation", 7912},
                               GateCase{"TavrelM55_otfc_ctrl", 7694},
                               GateCase{"TavrelM55_otfc_pr3_nonce2", 7694},
                               GateCase{"TavrelM55_ram_stack_size_spim", 7574},
                               GateCase{"yoxmer_algorithm_spim", 7574},
                               GateCase{"yoxmer_algorithm_spix", 8016},
                               GateCase{"zelvix_algorithm_s", 8016},
                               GateCase{"Tavrel1_config_history", 6999},
                               GateCase{"Tavrel_xom3_ctrl", 7754},
                               GateCase{"Tavrel_file_spix", 8016},
                               GateCase{"Tavrel_program_spix", 8016},
                               GateCase{"TavrelM0_algorithm", 6999},
                               GateCase{"TavrelM0P_algorithm_rnd", 8016},
                               GateCase{"TavrelM23_algorithm", 7524},
                               GateCase{"TavrelM23_algorithm_rnd", 7482},
                               GateCase{"lyxen_algorithm", 7912},
                               GateCase{"lyxen_ram_stack_size_rnd", 7912},
                               GateCase{"Pexlor_part_no", 7179},
                               GateCase{"Pexlor_file_otp_keyarea", 7409},
                               GateCase{"Pexlor_file_swap_option", 7646},
                               GateCase{"Quzane_algorithm", 7409},
                               GateCase{"Pexlor_iflash_bank1_offset", 7409},
                               GateCase{"Pexlor_KeyCode3", 7249},
                               GateCase{"Pexlor_program_option_partial_erase", 7179},
                               GateCase{"Quzane_io_voltage_mv", 7409},
                               GateCase{"Izmora_algorithm", 7524},
                               GateCase{"Jaxtor_algorithm", 7646},
                               GateCase{"nyxar_file_dflashns", 7812},
                               GateCase{"nyxar_config_history", 7812},
                               GateCase{"nyxar_program_option_partial_erase", 7812},
                               GateCase{"nyxar_dpmns_record", 7812},
                               GateCase{"nyxar_algorithm_rnd_ns", 7812},
                               GateCase{"Pyzrel_part_no", 6542},
                               GateCase{"Pyzrel_file_sprom", 6698},
                               GateCase{"Pyzrel_program_option_offline_auto", 6698},
                               GateCase{"Pyzrel_program_option_offline_external_trigger", 6932},
                               GateCase{"Xezvol_aprom_offset", 7012},
                               GateCase{"Xezvol_custom_sn_operator0", 7179},
                               GateCase{"Xezvol_custom_sn_addr11", 7179},
                               GateCase{"Xezvol_program_option_export_scrambling", 7249}};

TEST(KeyRules, MissingKeyIsFineAtTheGateAndFailsJustAbove) {
  const std::string base = BaseChunk();
  for (const GateCase& c : kGateCases) {
    SCOPED_TRACE(c.key);
    const std::string chunk = WithoutKey(base, c.key);
    CAppConfig_All cfg;
    EXPECT_EQ(ReadAt(cfg, chunk, c.gate), "");
    EXPECT_EQ(ReadAt(cfg, chunk, c.gate + 1), c.key);
  }
}

TEST(KeyRules, RequiredKeysWithoutGateAreAlwaysRequired) {
  for (const char* key : {"update_url", "chlog_url", "ryxvol_part_no", "ryxvol_config_history",
                          "klozar_frm_private_key", "wyxlan_io_voltage_mv"}) {
    CAppConfig_All cfg;
    EXPECT_EQ(ReadAt(cfg, WithoutKey(BaseChunk(), key), 0), key);
  }
}

TEST(KeyRules, OptionalKeysTakeTheirDefaults) {
  std::string chunk = BaseChunk();
  for (const char* key :
       {"default_language", "default_chip", "default_displaychip", "default_partno_index", "ryxvol_suppy_power",
        "klozar_warn_chip_reset", "ryxvol_name_all", "Wozrik_program_option_key1", "rexmol_program_option_key2"})
    chunk = WithoutKey(chunk, key);
  chunk = WithValue(chunk, "Wozrik_suppy_power", "1");  // not a boolean: default
  CAppConfig_All cfg;
  cfg.default_chip = 5;
  cfg.klozar_warn_chip_reset = true;
  cfg.ryxvol_name_all = "old";
  ASSERT_EQ(ReadAt(cfg, chunk, 8062), "");
  EXPECT_EQ(cfg.default_chip, 0);
  EXPECT_TRUE(cfg.ryxvol_suppy_power);
  EXPECT_TRUE(cfg.Wozrik_suppy_power);
  EXPECT_FALSE(cfg.klozar_warn_chip_reset);
  EXPECT_EQ(cfg.ryxvol_name_all, "");
  EXPECT_EQ(cfg.Wozrik_program_option_key1, 0xFFFFFFFFu);
  EXPECT_EQ(cfg.rexmol_program_option_key2, 0xFFFFFFFFu);
  // A required boolean given as a number fails.
  EXPECT_EQ(ReadAt(cfg, WithValue(BaseChunk(), "ryxvol_program_ldrom", "1"), 8062), "ryxvol_program_ldrom");
}

TEST(KeyRules, GatedKeysAreNotTouchedBelowTheirGate) {
  CAppConfig_All cfg;
  cfg.ryxvol_name_aprom = "kept";
  cfg.Wozrik_part_no = 77;
  ASSERT_EQ(ReadAt(cfg, WithValue(BaseChunk(), "Wozrik_part_no", "5"), 5200), "");
  EXPECT_EQ(cfg.ryxvol_name_aprom, "kept");
  EXPECT_EQ(cfg.Wozrik_part_no, 77u);
}

TEST(KeyRules, BankOneFileKeepsItsValueWhenMissing) {
  std::string chunk = WithoutKey(WithoutKey(BaseChunk(), "Wozrik_file_aprom_bank1"), "Wozrik_name_aprom_bank1");
  chunk = WithoutKey(chunk, "axmoor_file_aprom_bank1");
  CAppConfig_All cfg;
  cfg.Wozrik_file_aprom_bank1 = "/abs/bank1.bin";
  cfg.Wozrik_name_aprom_bank1 = "old name";
  cfg.axmoor_file_aprom_bank1 = "/abs/ax.bin";
  ASSERT_EQ(ReadAt(cfg, chunk, 7000), "");
  EXPECT_EQ(cfg.Wozrik_file_aprom_bank1, "/abs/bank1.bin");
  EXPECT_EQ(cfg.Wozrik_name_aprom_bank1, "");
  EXPECT_EQ(cfg.axmoor_file_aprom_bank1, "/abs/ax.bin");
}

TEST(KeyRules, InfoblockKeysAreReadOnlyInTheirRange) {
  const std::string chunk = BaseChunk() + "\nWozrik_file_infoblock = [==[info.bin]==]\n";
  CAppConfig_All cfg;
  ASSERT_EQ(ReadAt(cfg, chunk, 6600), "");
  EXPECT_EQ(cfg.Wozrik_file_infoblock, "/data/proj/info.bin");
  CAppConfig_All later;
  ASSERT_EQ(ReadAt(later, chunk, 6640), "");
  EXPECT_EQ(later.Wozrik_file_infoblock, "");
  EXPECT_EQ(cfg.WriteChunk(kBase, false).find("infoblock"), std::string::npos);
}

struct PartialEraseCase {
  const char* prefix;
  bool offlineMode;
  bool specific;
  bool expected;
};

class PartialEraseTest : public ::testing::TestWithParam<PartialEraseCase> {};

TEST_P(PartialEraseTest, PartialEraseDefaultFollowsOfflineMode) {
  const std::string p = GetParam().prefix;
  std::string chunk = WithoutKey(BaseChunk(), p + "_program_option_partial_erase");
  chunk = WithValue(chunk, p + "_program_option_offline_mode", GetParam().offlineMode ? "true" : "false");
  chunk = WithValue(chunk, p + "_program_option_offline_specific_program", GetParam().specific ? "true" : "false");
  CAppConfig_All cfg;
  ASSERT_EQ(ReadAt(cfg, chunk, 8062), "");
  const std::string written = cfg.WriteChunk(kBase, false);
  const std::string expect = GetParam().expected ? "true" : "false";
  EXPECT_NE(written.find(p + "_program_option_partial_erase = " + expect + "\n"), std::string::npos);
  EXPECT_NE(written.find(p + "_program_option_offline_specific_program = " + expect + "\n"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Families, PartialEraseTest,
    ::testing::Values(PartialEraseCase{"ryxvol", true, false, false}, PartialEraseCase{"ryxvol", false, false, true},
                      PartialEraseCase{"ryxvol", true, true, true}, PartialEraseCase{"Wozrik", true, false, false},
                      PartialEraseCase{"pravex", false, false, true}, PartialEraseCase{"axmoor", true, true, true},
                      PartialEraseCase{"fexmar", true, false, false},
                      // Rexmol takes the negated value in offline mode.
                      PartialEraseCase{"rexmol", true, true, false}, PartialEraseCase{"rexmol", true, false, true},
                      PartialEraseCase{"rexmol", false, true, true}, PartialEraseCase{"cazmir", false, false, true},
                      PartialEraseCase{"cazmir", true, false, false}, PartialEraseCase{"wazrel", true, true, true},
                      PartialEraseCase{"bexlorn", false, false, true}, PartialEraseCase{"Wexlor", true, false, false},
                      PartialEraseCase{"drazmir", false, false, true}, PartialEraseCase{"jozrek", true, false, false},
                      PartialEraseCase{"jozrek", false, false, true},
                      // Pyzrel defaults to false without offline mode.
                      PartialEraseCase{"Pyzrel", true, true, true}, PartialEraseCase{"Pyzrel", false, true, false},
                      PartialEraseCase{"Pyzrel", true, false, false}, PartialEraseCase{"Pyzrel", false, false, false}));

TEST(KeyRules, PartialEraseKeyOverridesTheSharedValue) {
  std::string chunk = WithValue(BaseChunk(), "vizmar_program_option_offline_specific_program", "true");
  chunk = WithValue(chunk, "vizmar_program_option_partial_erase", "false");
  CAppConfig_All cfg;
  ASSERT_EQ(ReadAt(cfg, chunk, 8062), "");
  EXPECT_FALSE(cfg.vizmar_program_option_offline_specific_program);
}

TEST(KlozarBlock, StorageTypeChannelsAndTables) {
  std::string chunk = WithValue(BaseChunk(), "klozar_default_extstorage_type", "2");
  chunk = WithValue(chunk, "klozar_file_spiflash_channel", "{ [==[a.bin]==], [==[/abs/b.bin]==] }");
  chunk = WithValue(chunk, "klozar_extstoragew_length_spiflash_channel",
                    "{ {7, 4096}, 5, {1}, {0, 9}, {0, 10}, {0, 11}, {0, 12} }");
  CAppConfig_All cfg;
  cfg.SetExtStorageDefault(1, 0);
  cfg.SetExtStorageChannel(0, 2, "/keep/c.bin", 0, 0, 0, 0, 0, 0x3F);
  cfg.SetExtStorageChannel(0, 3, "/keep/d.bin", 0, 0, 0x33, 0, 0, 0x3F);
  ASSERT_EQ(ReadAt(cfg, chunk, 8062), "");
  int type = -1, channel = -1;
  cfg.GetExtStorageDefault(&type, &channel);
  EXPECT_EQ(type, 1);  // 2 is not a storage type
  std::string f0, f1, f2;
  std::uint32_t wl0 = 0, wl1 = 0, wl2 = 0, wl3 = 0;
  cfg.GetExtStorageChannel(0, 0, &f0, nullptr, nullptr, &wl0, nullptr, nullptr);
  cfg.GetExtStorageChannel(0, 1, &f1, nullptr, nullptr, &wl1, nullptr, nullptr);
  cfg.GetExtStorageChannel(0, 2, &f2, nullptr, nullptr, &wl2, nullptr, nullptr);
  cfg.GetExtStorageChannel(0, 3, nullptr, nullptr, nullptr, &wl3, nullptr, nullptr);
  EXPECT_EQ(f0, "/data/proj/a.bin");
  EXPECT_EQ(f1, "/abs/b.bin");
  EXPECT_EQ(f2, "/keep/c.bin");
  EXPECT_EQ(wl0, 4096u);
  EXPECT_EQ(wl1, 9u);  // the rows without two numbers give nothing
  EXPECT_EQ(wl2, 10u);
  EXPECT_EQ(wl3, 11u);  // only four channels exist
  const std::string written = cfg.WriteChunk(kBase, false);
  EXPECT_NE(written.find("klozar_extstoragew_length_spiflash_channel =\n{\n\t{0x00000000, 0x00001000},\n"),
            std::string::npos);
  EXPECT_EQ(ReadAt(cfg, WithValue(BaseChunk(), "klozar_default_extstorage_type", "0"), 8062), "");
  cfg.GetExtStorageDefault(&type, nullptr);
  EXPECT_EQ(type, 0);
}

TEST(KlozarBlock, ChannelAccessorsCheckTypeChannelAndMask) {
  CAppConfig_All cfg;
  cfg.SetExtStorageChannel(0, 2, "/x/\xe5\xa3\xb0.bin", 1, 2, 3, 4, 5, 0x3F);
  cfg.SetExtStorageChannel(0, 2, "ignored", 10, 20, 30, 40, 50, 0x06);
  std::string file;
  std::uint32_t v[5] = {};
  cfg.GetExtStorageChannel(0, 2, &file, &v[0], &v[1], &v[2], &v[3], &v[4]);
  EXPECT_EQ(file, "/x/\xe5\xa3\xb0.bin");
  EXPECT_EQ(v[0], 10u);
  EXPECT_EQ(v[1], 20u);
  EXPECT_EQ(v[2], 3u);
  std::uint32_t untouched = 99;
  cfg.SetExtStorageChannel(1, 2, "t1", 7, 7, 7, 7, 7, 0x3F);
  cfg.SetExtStorageChannel(0, 4, "out", 7, 7, 7, 7, 7, 0x3F);
  cfg.SetExtStorageChannel(0, -1, "out", 7, 7, 7, 7, 7, 0x3F);
  cfg.GetExtStorageChannel(1, 2, nullptr, nullptr, nullptr, nullptr, nullptr, &untouched);
  cfg.GetExtStorageChannel(0, 7, nullptr, nullptr, nullptr, nullptr, nullptr, &untouched);
  EXPECT_EQ(untouched, 99u);
  cfg.GetExtStorageChannel(0, 2, nullptr, nullptr, nullptr, nullptr, nullptr, &untouched);
  EXPECT_EQ(untouched, 5u);
}

TEST(ImageKey, WrittenAndReadBack) {
  std::string chunk = WithValue(BaseChunk(), "klozar_enc_keylist", "{ 0x10, name = 5, 'x', 0x1FF, 2.5 }");
  chunk = WithValue(chunk, "klozar_enc_skip_length", "0x12345");
  CAppConfig_All cfg;
  ASSERT_EQ(ReadAt(cfg, chunk, 8062), "");
  std::vector<std::uint8_t> key;
  cfg.GetRc4Info()->GetKey(key);
  EXPECT_EQ(key, (std::vector<std::uint8_t>{0x10, 0xFF, 0x02}));
  EXPECT_EQ(cfg.GetRc4Info()->GetSkipLength(), 0x12345u);
  const std::string written = cfg.WriteChunk(kBase, false);
  EXPECT_NE(written.find("klozar_enc_skip_length = 0x12345\nklozar_enc_keylist =\n{\n\t0x10,\n\t0xFF,\n\t0x02,\n}\n"),
            std::string::npos);
  EXPECT_EQ(ReadAt(cfg, WithValue(BaseChunk(), "klozar_enc_keylist", "7"), 8062), "klozar_enc_keylist");
}

TEST(Secrets, OmitReplacesEverySecretOfTheseSections) {
  CAppConfig_All cfg;
  cfg.ryxvol_program_option_offline_mode_password = "pw-ryx";
  cfg.klozar_frm_private_key = "frm-key";
  cfg.Wozrik_program_option_key0 = 0x11111111;
  cfg.rexmol_program_option_key1 = 0x22222222;
  cfg.rozvek_spim_cipher_key2 = 0x33333333;
  cfg.Uzvarn_kprom_key1 = 0x44444444;
  cfg.Uzvarn_kprom_kpmax = 9;
  cfg.GetRc4Info()->SetSkipLength(0x20);
  cfg.GetRc4Info()->SetKey({0xAA, 0xBB});

  const std::string kept = cfg.WriteChunk(kBase, false);
  const std::string omitted = cfg.WriteChunk(kBase, true);
  for (const char* secret : {"pw-ryx", "frm-key", "0x11111111", "0x22222222", "0x33333333", "0x44444444", "0xAA"}) {
    EXPECT_NE(kept.find(secret), std::string::npos) << secret;
    EXPECT_EQ(omitted.find(secret), std::string::npos) << secret;
  }
  EXPECT_NE(omitted.find("Wozrik_program_option_key0 = 0xffffffff\n"), std::string::npos);
  EXPECT_NE(omitted.find("rozvek_spim_cipher_key2 = 0x00000000\n"), std::string::npos);
  EXPECT_NE(omitted.find("Uzvarn_kprom_kpmax = 9\n"), std::string::npos);
  EXPECT_NE(omitted.find("klozar_enc_skip_length = 0x0000\nklozar_enc_keylist =\n{\n}\n"), std::string::npos);

  // The KPROM key words stay when the user asked to record them.
  cfg.Uzvarn_kprom_record = true;
  EXPECT_NE(cfg.WriteChunk(kBase, true).find("Uzvarn_kprom_key1 = 0x44444444\n"), std::string::npos);

  // A file written without secrets still loads.
  CAppConfig_All back;
  EXPECT_EQ(ReadAt(back, omitted, 8062), "");
}

TEST(SettingsObject, CopiesAndSelfAssignmentKeepEverything) {
  CAppConfig_All cfg;
  cfg.update_url = "https://example.invalid/u";
  cfg.hozmar_config_history.push_back({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
  cfg.SetExtStorageChannel(0, 1, "/c1.bin", 1, 2, 3, 4, 5, 0x3F);
  cfg.GetRc4Info()->SetKey({1, 2, 3});
  cfg.isMultiFile = true;
  const std::string before = cfg.WriteChunk(kBase, false);
  CAppConfig_All copy(cfg);
  EXPECT_EQ(copy.WriteChunk(kBase, false), before);
  EXPECT_TRUE(copy.isMultiFile);
  CAppConfig_All& self = cfg;
  cfg = self;
  EXPECT_EQ(cfg.WriteChunk(kBase, false), before);
  CAppConfig_All fresh;
  EXPECT_TRUE(fresh.update_url.empty());
  EXPECT_TRUE(fresh.ryxvol_config_history.empty());
  EXPECT_TRUE(fresh.m_extStorage[3].file.empty());
  EXPECT_EQ(fresh.GetRc4Info()->GetKeyLength(), 0u);
}

TEST(StoredPaths, RegionAndAlgorithmPaths) {
  CAppConfig_All cfg;
  cfg.update_url = "u";
  cfg.chlog_url = "c";
  cfg.ryxvol_file_aprom = "/data/proj/a.bin";
  cfg.ryxvol_file_ldrom = "/elsewhere/l.bin";
  cfg.ryxvol_file_nvm = "";
  const std::string exe = quillon::os::ExecutableFolder().string();
  cfg.ryxvol_algorithm = exe + "/algos/FlashAlgorithm_X.a";
  cfg.ryxvol_algorithm_rnd = "/opt/other/Rand.a";
  const std::string chunk = cfg.WriteChunk(kBase, false);
  EXPECT_NE(chunk.find("ryxvol_file_aprom = [==[a.bin]==]\n"), std::string::npos);
  EXPECT_NE(chunk.find("ryxvol_file_ldrom = [==[/elsewhere/l.bin]==]\n"), std::string::npos);
  EXPECT_NE(chunk.find("ryxvol_file_nvm = [==[]==]\n"), std::string::npos);
  EXPECT_NE(chunk.find("ryxvol_algorithm = [==[algos/FlashAlgorithm_X.a]==]\n"), std::string::npos);
  EXPECT_NE(chunk.find("ryxvol_algorithm_rnd = [==[/opt/other/Rand.a]==]\n"), std::string::npos);
  CAppConfig_All back;
  ASSERT_EQ(ReadAt(back, chunk, 8062), "");
  EXPECT_EQ(back.ryxvol_file_aprom, "/data/proj/a.bin");
  EXPECT_EQ(back.ryxvol_algorithm, cfg.ryxvol_algorithm);
  // An empty region path reads back as the file's folder and is stored empty again.
  EXPECT_EQ(back.ryxvol_file_nvm, "/data/proj/");
  EXPECT_NE(back.WriteChunk(kBase, false).find("ryxvol_file_nvm = [==[]==]\n"), std::string::npos);
}

TEST(ConfigPaths, DefaultAndUserFiles) {
  EXPECT_EQ(GetDefaultConfigPath(0), GetDefaultConfigPath(8017));
  EXPECT_EQ(GetDefaultConfigPath(7000).str(),
            (quillon::os::ExecutableFolder() / "config" / "ostrelICP-7000.lua").string());
  config_test::TempFolder tmp("xdg");
  const char* old = std::getenv("XDG_CONFIG_HOME");
  const std::string saved = old ? old : "";
  ::setenv("XDG_CONFIG_HOME", tmp.path.c_str(), 1);
  EXPECT_EQ(GetUserConfigPath().str(), (tmp.path / "quillon" / "ostrelICP.lua").string());
  EXPECT_TRUE(fs::is_directory(tmp.path / "quillon"));
  if (old)
    ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
  else
    ::unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(ExeRelativeToAbsolute(AbsoluteToExeRelative("/elsewhere/x.a")), "/elsewhere/x.a");
  EXPECT_EQ(AnsiToUtf8("caf\xe9"), "caf\xc3\xa9");
  EXPECT_EQ(AnsiToUtf8("caf\xc3\xa9"), "caf\xc3\xa9");
  // 0x81 has no character in the default legacy code page: it is replaced,
  // the rest of the old path survives.
  EXPECT_EQ(AnsiToUtf8("C:\\d\x81r\\caf\xe9.bin"), "C:\\d\xEF\xBF\xBDr\\caf\xc3\xa9.bin");
}

const KeyRow& RowOf(const std::string& key) {
  for (const KeyRow& row : KeyTable())
    if (row.name != nullptr && key == row.name && row.kind != RowKind::Section && row.kind != RowKind::Comment)
      return row;
  throw std::logic_error(key);
}

// Sets a number or flag key through the table.
void SetNumber(CAppConfig_All& cfg, const std::string& key, std::uint32_t value) {
  std::visit(
      [&](auto member) {
        if constexpr (!std::is_same_v<decltype(member), std::monostate>) {
          auto& v = cfg.*member;
          using T = std::remove_cvref_t<decltype(v)>;
          if constexpr (std::is_arithmetic_v<T>)
            v = static_cast<T>(value);
          else
            ADD_FAILURE() << key << " is not a number";
        }
      },
      RowOf(key).member);
}

std::string LineOf(const std::string& chunk, const std::string& key) {
  const auto pos = chunk.find("\n" + key + " = ");
  if (pos == std::string::npos) return "missing";
  const auto end = chunk.find('\n', pos + 1);
  return chunk.substr(pos + key.size() + 4, end - pos - key.size() - 4);
}

// Every target voltage key takes only what the adapter supplies; any other
// value (one a word would turn into a plausible voltage included) refuses the
// file with the key named, and the settings stay as they were.
TEST(KeyRules, TargetVoltagesAreOnlyThoseTheAdapterSupplies) {
  const std::string base = BaseChunk();
  int keys = 0;
  for (const KeyRow& row : KeyTable()) {
    if (row.rule != Rule::ReqVoltage) continue;
    ++keys;
    SCOPED_TRACE(row.name);
    for (const char* good : {"1800", "2500", "3300", "5000"}) {
      CAppConfig_All cfg;
      ASSERT_EQ(ReadAt(cfg, WithValue(base, row.name, good), 9000), "");
      EXPECT_EQ(cfg.*std::get<SInt CAppConfig_All::*>(row.member), std::stoi(good));
    }
    for (const char* bad : {"60000", "-5", "4294967297", "4294970596", "0", "3000", "1e300", "0/0", "-1/0"}) {
      SCOPED_TRACE(bad);
      CAppConfig_All cfg;
      const SInt before = cfg.*std::get<SInt CAppConfig_All::*>(row.member);
      LuaSandbox lua;
      std::string error;
      ASSERT_TRUE(lua.Run(WithValue(base, row.name, bad), "=t", &error)) << error;
      try {
        cfg.ReadKeys(lua.get(), kBase, 9000);
        ADD_FAILURE() << "taken";
      } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find(std::string(row.name) + " = "), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("1800, 2500, 3300 or 5000 mV"), std::string::npos) << e.what();
      }
      EXPECT_EQ(cfg.*std::get<SInt CAppConfig_All::*>(row.member), before);
    }
  }
  EXPECT_GT(keys, 0);
}

TEST(KeyRules, RangeGatesAdmitOnlyTheirVersions) {
  struct RangeCase {
    const char* key;
    unsigned first, last;
  };
  for (const RangeCase& c : {RangeCase{"Xorvim_part_no", 6300, 6344}, RangeCase{"Xorvim_io_voltage_mv", 6300, 6344},
                             RangeCase{"Uxmira_program_option_offline_mode_password", 6311, 6344},
                             RangeCase{"Uxmira_config_history", 6311, 6344}}) {
    const std::string chunk = WithoutKey(BaseChunk(), c.key);
    CAppConfig_All cfg;
    EXPECT_EQ(ReadAt(cfg, chunk, c.first - 1), "") << c.key;
    EXPECT_EQ(ReadAt(cfg, chunk, c.first), c.key);
    EXPECT_EQ(ReadAt(cfg, chunk, c.last), c.key);
    EXPECT_EQ(ReadAt(cfg, chunk, c.last + 1), "") << c.key;
  }
}

TEST(KeyRules, ReadOnlyGroupsAreReadResolvedAndNeverWritten) {
  CAppConfig_All cfg;
  ASSERT_EQ(ReadAt(cfg, WithValue(BaseChunk(), "Uxmira_file_all", "[==[all.bin]==]"), 6320), "");
  EXPECT_EQ(cfg.Uxmira_file_all, "/data/proj/all.bin");
  EXPECT_EQ(cfg.Xorvim_algorithm, ExeRelativeToAbsolute("old"));
  EXPECT_EQ(cfg.Xorvim_config_history.size(), 1u);
  std::string chunk = WithValue(BaseChunk(), "Pexlor_file_all", "[==[p.bin]==]");
  chunk = WithValue(chunk, "Pexlor_name_all", "[==[shown]==]");
  ASSERT_EQ(ReadAt(cfg, chunk, 7180), "");
  EXPECT_EQ(cfg.Pexlor_file_all, "/data/proj/p.bin");
  EXPECT_EQ(cfg.Pexlor_name_all, "shown");
  const std::string written = cfg.WriteChunk(kBase, false);
  for (const char* key : {"Xorvim_", "Uxmira_", "Pexlor_file_all", "Pexlor_name_all"})
    EXPECT_EQ(written.find(key), std::string::npos) << key;
}

TEST(KeyRules, KeptAndOptionalRegionFilesOfTheSecureFamilies) {
  std::string chunk = BaseChunk();
  for (const char* key :
       {"jozrek_file_aprom_bank1", "jozrek_file_apromns_bank1", "jozrek_file_nvm", "TavrelM33_file_eeprom",
        "TavrelM33_file_eepromns", "TavrelM55_file_nvm", "TavrelM55_file_otp", "nyxar_file_otp"})
    chunk = WithoutKey(chunk, key);
  chunk = WithValue(chunk, "TavrelM55_file_apromns_bank1", "{}");  // neither text nor number: kept
  CAppConfig_All cfg;
  cfg.jozrek_file_aprom_bank1 = "/keep/j1.bin";
  cfg.jozrek_file_nvm = "/keep/jn.bin";
  cfg.TavrelM33_file_eeprom = "/keep/ee.bin";
  cfg.TavrelM55_file_nvm = "/keep/m55.bin";
  cfg.TavrelM55_file_apromns_bank1 = "/keep/ns1.bin";
  cfg.TavrelM55_file_otp = "/old/otp.bin";
  cfg.nyxar_file_otp = "/old/n.bin";
  ASSERT_EQ(ReadAt(cfg, chunk, 8062), "");
  EXPECT_EQ(cfg.jozrek_file_aprom_bank1, "/keep/j1.bin");
  EXPECT_EQ(cfg.jozrek_file_nvm, "/keep/jn.bin");
  EXPECT_EQ(cfg.TavrelM33_file_eeprom, "/keep/ee.bin");
  EXPECT_EQ(cfg.TavrelM55_file_nvm, "/keep/m55.bin");
  EXPECT_EQ(cfg.TavrelM55_file_apromns_bank1, "/keep/ns1.bin");
  // Optional ones take the empty text, which resolves to the file's folder.
  EXPECT_EQ(cfg.TavrelM55_file_otp, "/data/proj/");
  EXPECT_EQ(cfg.nyxar_file_otp, "/data/proj/");
  for (const char* key : {"TavrelM33_file_datarom", "TavrelM55_file_ks", "nyxar_file_dflashns"})
    EXPECT_EQ(ReadAt(cfg, WithoutKey(BaseChunk(), key), 8062), key);
}

TEST(KeyRules, WazrelAlgorithmsResolveLikeEveryOther) {
  CAppConfig_All cfg;
  ASSERT_EQ(ReadAt(cfg, WithValue(BaseChunk(), "wazrel_algorithm", "[==[alg/W.a]==]"), 8062), "");
  EXPECT_EQ(cfg.wazrel_algorithm, ExeRelativeToAbsolute("alg/W.a"));
  EXPECT_NE(cfg.wazrel_algorithm, "alg/W.a");
}

TEST(KeyRules, CustomSerialNumberBytesKeepTheirLowBits) {
  CAppConfig_All cfg;
  ASSERT_EQ(ReadAt(cfg, WithValue(BaseChunk(), "Xezvol_custom_sn_operator2", "0x1ff"), 8062), "");
  EXPECT_EQ(cfg.Xezvol_custom_sn_operator2, 0xFF);
  EXPECT_EQ(LineOf(cfg.WriteChunk(kBase, false), "Xezvol_custom_sn_operator2"), "0xff");
}

TEST(KeyRules, HistoryWidthsOfTheNewSections) {
  std::string chunk = WithValue(BaseChunk(), "nyxar_config_history", "{ {1,2,3,4,5,6}, {1,2,3,4,5}, {1,2,3,4,5,6,7} }");
  chunk = WithValue(chunk, "TavrelM33_config_history", "{ {1,2,3,4,5,6,7,8,9,10}, {1,2,3,4,5,6,7,8,9,10,11,12} }");
  chunk = WithValue(chunk, "dexmarn_config_history", "{}");
  CAppConfig_All cfg;
  ASSERT_EQ(ReadAt(cfg, chunk, 8062), "");
  ASSERT_EQ(cfg.nyxar_config_history.size(), 2u);
  EXPECT_EQ(cfg.nyxar_config_history[1][5], 6u);
  ASSERT_EQ(cfg.TavrelM33_config_history.size(), 1u);
  EXPECT_EQ(cfg.TavrelM33_config_history[0][10], 11u);
  EXPECT_NE(cfg.WriteChunk(kBase, false).find("\ndexmarn_config_history =\n{\n}\ncruzvel_config_history =\n{\n}\n"),
            std::string::npos);
  EXPECT_EQ(ReadAt(cfg, WithValue(BaseChunk(), "TavrelM55_config_history", "0"), 8062), "TavrelM55_config_history");
}

struct SecretCase {
  const char* key;
  std::uint32_t held;
  const char* flag;  // record flag set for the case, or null
  bool omit;
  const char* written;
};

const SecretCase kSecretCases[] = {
    SecretCase{"jozrek_kprom_option_key0", 0x12345678, "jozrek_kprom_option_record", false, "0x12345678"},
    SecretCase{"jozrek_kprom_option_key0", 0x12345678, "jozrek_kprom_option_record", true, "0xffffffff"},
    SecretCase{"jozrek_kprom_option_key0", 0x12345678, nullptr, false, "0xffffffff"},
    SecretCase{"jozrek_kprom_option_kpmax", 9, nullptr, false, "2"},
    SecretCase{"jozrek_kprom_option_kemax", 9, nullptr, true, "3"},
    SecretCase{"jozrek_kprom_option_keyen", 0x11, nullptr, false, "0x5a"},
    SecretCase{"jozrek_program_kprom", 1, nullptr, false, "false"},
    SecretCase{"jozrek_kprom_option_showkey", 1, "jozrek_kprom_option_record", true, "false"},
    SecretCase{"jozrek_kprom_option_record", 1, nullptr, false, "true"},
    SecretCase{"jozrek_kprom_option_record", 1, nullptr, true, "false"},
    SecretCase{"krivax_dpms_psw2", 0x55, "krivax_dpms_record", false, "0x00000055"},
    SecretCase{"krivax_dpms_psw2", 0x55, "krivax_dpms_record", true, "0x00000000"},
    SecretCase{"krivax_dpms_psw2", 0x55, "krivax_dpmns_record", false, "0x00000000"},
    SecretCase{"krivax_dpmns_psw0", 0x66, "krivax_dpmns_record", false, "0x00000066"},
    SecretCase{"krivax_dpms_show_password", 0, nullptr, false, "true"},
    SecretCase{"krivax_dpms_update", 1, nullptr, false, "false"},
    SecretCase{"TavrelM55_dpms_psw0", 0x77, "TavrelM55_dpms_record", false, "0x00000077"},
    SecretCase{"TavrelM55_dpms_psw0", 0x77, "TavrelM55_dpmns_record", false, "0x00000000"},
    SecretCase{"TavrelM55_dpmns_lock", 1, nullptr, false, "false"},
    SecretCase{"TavrelM55_dpmns_disable", 1, "TavrelM55_dpmns_record", false, "true"},
    SecretCase{"TavrelM55_dpmns_show_password", 0, "TavrelM55_dpmns_record", true, "true"},
    SecretCase{"nyxar_dpms_psw3", 0x88, "nyxar_dpms_record", false, "0x00000088"},
    SecretCase{"nyxar_dpmns_record", 1, nullptr, true, "false"},
    SecretCase{"TavrelM55_otfc_ctrl", 0x99, nullptr, false, "0x00000099"},
    SecretCase{"TavrelM55_otfc_ctrl", 0x99, nullptr, true, "0x00000000"},
    SecretCase{"TavrelM55_otfc_pr2_key1", 0xAB, nullptr, true, "0x00000000"},
    SecretCase{"wazrel_mtp_option_mtp_key0", 0xCD, "wazrel_mtp_option_mtp_record", true, "0x000000cd"},
    SecretCase{"wazrel_mtp_option_mtp_key0", 0xCD, nullptr, false, "0x00000000"},
    SecretCase{"wazrel_mtp_option_mtp_offset", 0x1234, nullptr, false, "0x0000"},
    SecretCase{"wazrel_mtp_option_mtp_option", 0x77, nullptr, false, "0x00"},
    SecretCase{"wazrel_mtp_option_mtp_option", 0x77, "wazrel_mtp_option_mtp_record", false, "0x77"},
    SecretCase{"wazrel_mtp_option_mtp_lock", 1, nullptr, false, "false"},
    SecretCase{"Uzvarn_kprom_key0", 0xEF, nullptr, true, "0xffffffff"},
    SecretCase{"Uzvarn_kprom_key0", 0xEF, "Uzvarn_kprom_record", true, "0x000000ef"},
    SecretCase{"TavrelM33_dpms_lock", 1, nullptr, false, "false"},
    SecretCase{"TavrelM33_dpmns_lock", 1, nullptr, false, "false"},
    SecretCase{"TavrelM33_ldproen", 0x5A5A, nullptr, true, "0x00005a5a"},
    // Key codes and scramble keys have no record flag: omitted on request.
    SecretCase{"Pexlor_KeyCode0", 0x1234, nullptr, false, "0x00001234"},
    SecretCase{"Pexlor_KeyCode0", 0x1234, nullptr, true, "0x00000000"},
    SecretCase{"nyxar_dpms_keycode2", 0x1234, nullptr, true, "0x00000000"},
    SecretCase{"nyxar_dpmns_keycode0", 0x1234, nullptr, false, "0x00001234"},
    SecretCase{"nyxar_dflash_scramble_key", 0x1234, nullptr, true, "0x00000000"},
    SecretCase{"krivax_data_scrambling_key", 0x1234, nullptr, true, "0x00000000"},
    SecretCase{"krivax_data_scrambling_key", 0x1234, nullptr, false, "0x00001234"},
    SecretCase{"TavrelM55_ks_otpkey_write_flag", 0x1234, nullptr, true, "0x00001234"},
    SecretCase{"nyxar_xom0_ctrl", 0x1234, nullptr, true, "0x00001234"},
};

TEST(Secrets, WrittenValueFollowsOmitAndRecordFlag) {
  for (const SecretCase& c : kSecretCases) {
    SCOPED_TRACE(std::string(c.key) + (c.omit ? " omitted" : " kept") + (c.flag ? " with flag" : ""));
    CAppConfig_All cfg;
    SetNumber(cfg, c.key, c.held);
    if (c.flag != nullptr) SetNumber(cfg, c.flag, 1);
    const std::string written = cfg.WriteChunk(kBase, c.omit);
    EXPECT_EQ(LineOf(written, c.key), c.written);
    // Writing never changes the settings.
    CAppConfig_All again;
    SetNumber(again, c.key, c.held);
    if (c.flag != nullptr) SetNumber(again, c.flag, 1);
    EXPECT_EQ(cfg.WriteChunk(kBase, false), again.WriteChunk(kBase, false));
  }
}

TEST(Secrets, EveryPasswordIsOmittedOnRequest) {
  CAppConfig_All cfg;
  int passwords = 0;
  for (const KeyRow& row : KeyTable()) {
    if (row.kind != RowKind::Key || !std::string_view(row.name).ends_with("_option_offline_mode_password")) continue;
    cfg.*std::get<Text CAppConfig_All::*>(row.member) = std::string("pw of ") + row.name;
    ++passwords;
  }
  EXPECT_GE(passwords, 21);
  const std::string kept = cfg.WriteChunk(kBase, false);
  const std::string omitted = cfg.WriteChunk(kBase, true);
  for (const KeyRow& row : KeyTable()) {
    if (row.kind != RowKind::Key || !std::string_view(row.name).ends_with("_option_offline_mode_password")) continue;
    EXPECT_EQ(LineOf(kept, row.name), std::string("[==[pw of ") + row.name + "]==]");
    EXPECT_EQ(LineOf(omitted, row.name), "[==[]==]");
  }
}

TEST(Secrets, OmittedDpmBlocksReadBackAsNotRecorded) {
  CAppConfig_All cfg;
  cfg.nyxar_dpms_record = true;
  cfg.nyxar_dpms_psw1 = 0x42;
  cfg.nyxar_dpms_show_password = false;
  cfg.nyxar_dpmns_record = true;
  CAppConfig_All back;
  ASSERT_EQ(ReadAt(back, cfg.WriteChunk(kBase, true) + ReadOnlyKeys(), 8062), "");
  EXPECT_FALSE(back.nyxar_dpms_record);
  EXPECT_FALSE(back.nyxar_dpmns_record);
  EXPECT_EQ(back.nyxar_dpms_psw1, 0u);
  EXPECT_TRUE(back.nyxar_dpms_show_password);
}

struct FlashOptionCase {
  std::uint32_t flag;
  const char* writtenFlag;
  const char* writtenOption0;
};

TEST(KeyRules, PexlorFlashOptionWordsFollowTheWriteFlag) {
  for (const FlashOptionCase& c :
       {FlashOptionCase{5, "0x00000005", "0x11111111"}, FlashOptionCase{0x405, "0x00000405", "0x11111111"},
        FlashOptionCase{0x400, "0x00000400", "0xffffffff"}, FlashOptionCase{1, "0x00000000", "0xffffffff"},
        FlashOptionCase{4, "0x00000000", "0xffffffff"}}) {
    CAppConfig_All cfg;
    cfg.Pexlor_flash_option_write_flag = c.flag;
    cfg.Pexlor_iflash_option0 = 0x11111111;
    cfg.Pexlor_iflash_option3 = 0x33333333;
    cfg.Pexlor_iflash_option4 = 0x44444444;
    cfg.Pexlor_dflash_option4 = 0x55555555;
    for (bool omit : {false, true}) {
      const std::string chunk = cfg.WriteChunk(kBase, omit);
      EXPECT_EQ(LineOf(chunk, "Pexlor_flash_option_write_flag"), c.writtenFlag) << c.flag;
      EXPECT_EQ(LineOf(chunk, "Pexlor_iflash_option0"), c.writtenOption0) << c.flag;
      EXPECT_EQ(LineOf(chunk, "Pexlor_iflash_option4"), "0x44444444");
      EXPECT_EQ(LineOf(chunk, "Pexlor_dflash_option4"), "0x55555555");
    }
  }
  // The reader takes the words as written.
  std::string chunk = WithValue(BaseChunk(), "Pexlor_flash_option_write_flag", "0x1");
  chunk = WithValue(chunk, "Pexlor_iflash_option2", "0x2222");
  CAppConfig_All cfg;
  ASSERT_EQ(ReadAt(cfg, chunk, 8062), "");
  EXPECT_EQ(cfg.Pexlor_flash_option_write_flag, 1u);
  EXPECT_EQ(cfg.Pexlor_iflash_option2, 0x2222u);
}

}  // namespace
