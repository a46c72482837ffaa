version = 8062
update_url = [==[text of update_url]==]
chlog_url = [==[text of chlog_url]==]

default_language = 262148
default_chip = 327685
default_displaychip = 393222
default_partno_index = 458759


-- Ryxvol configurations
ryxvol_part_no = 0x00080008

ryxvol_file_ldrom = [==[img/ryxvol_file_ldrom.bin]==]
ryxvol_name_ldrom = [==[text of ryxvol_name_ldrom]==]
ryxvol_file_aprom = [==[img/ryxvol_file_aprom.bin]==]
ryxvol_name_aprom = [==[text of ryxvol_name_aprom]==]
ryxvol_file_nvm = [==[img/ryxvol_file_nvm.bin]==]
ryxvol_name_nvm = [==[text of ryxvol_name_nvm]==]
ryxvol_file_all = [==[img/ryxvol_file_all.bin]==]
ryxvol_name_all = [==[text of ryxvol_name_all]==]
ryxvol_config_history =
{
	{ 0x00011000, 0x00011001 },
	{ 0x00011100, 0x00011101 },
}

ryxvol_algorithm = [==[alg/ryxvol_algorithm.a]==]
ryxvol_algorithm_rnd = [==[alg/ryxvol_algorithm_rnd.a]==]

ryxvol_ram_address = 0x00140014
ryxvol_ram_size = 1376277
ryxvol_ram_stack_size = 1441814
ryxvol_ram_stack_size_rnd = 1507351

ryxvol_program_ldrom = true
ryxvol_program_aprom = false
ryxvol_program_nvm = true
ryxvol_program_config = false
ryxvol_program_option_erase = true
ryxvol_program_option_blank_check = false
ryxvol_program_option_write = true
ryxvol_program_option_verify = false
ryxvol_program_option_checksum_verify = true
ryxvol_program_option_serial_number = false
ryxvol_program_option_reset_after_program = true
ryxvol_program_option_offline_mode = false
ryxvol_program_option_offline_external_trigger = true
ryxvol_program_option_sn_start = 0x00250025
ryxvol_program_option_sn_address = 0x00260026
ryxvol_program_option_use_offline_mode_password = false
ryxvol_program_option_offline_mode_password = [==[text of ryxvol_program_option_offline_mode_password]==]
ryxvol_program_option_offline_limit = false
ryxvol_program_option_offline_count = 2752554
ryxvol_program_option_offline_auto = false
ryxvol_program_option_offline_specific_program = true
ryxvol_program_option_partial_erase = true

ryxvol_suppy_power = false
ryxvol_io_voltage_mv = 3014702


-- Vizmar configurations
vizmar_part_no = 0x002f002f

vizmar_file_ldrom = [==[img/vizmar_file_ldrom.bin]==]
vizmar_name_ldrom = [==[text of vizmar_name_ldrom]==]
vizmar_file_aprom = [==[img/vizmar_file_aprom.bin]==]
vizmar_name_aprom = [==[text of vizmar_name_aprom]==]
vizmar_file_nvm = [==[img/vizmar_file_nvm.bin]==]
vizmar_name_nvm = [==[text of vizmar_name_nvm]==]
vizmar_file_all = [==[img/vizmar_file_all.bin]==]
vizmar_name_all = [==[text of vizmar_name_all]==]
vizmar_config_history =
{
	{ 0x00038000, 0x00038001, 0x00038002, 0x00038003 },
	{ 0x00038100, 0x00038101, 0x00038102, 0x00038103 },
}

vizmar_algorithm = [==[alg/vizmar_algorithm.a]==]
vizmar_algorithm_rnd = [==[alg/vizmar_algorithm_rnd.a]==]

vizmar_ram_address = 0x003b003b
vizmar_ram_size = 3932220
vizmar_ram_stack_size = 3997757
vizmar_ram_stack_size_rnd = 4063294

vizmar_program_ldrom = false
vizmar_program_aprom = true
vizmar_program_nvm = false
vizmar_program_config = true
vizmar_program_option_erase = false
vizmar_program_option_blank_check = true
vizmar_program_option_write = false
vizmar_program_option_verify = true
vizmar_program_option_serial_number = false
vizmar_program_option_reset_after_program = true
vizmar_program_option_offline_mode = false
vizmar_program_option_offline_external_trigger = true
vizmar_program_option_sn_start = 0x004b004b
vizmar_program_option_sn_address = 0x004c004c
vizmar_program_option_use_offline_mode_password = false
vizmar_program_option_offline_mode_password = [==[text of vizmar_program_option_offline_mode_password]==]
vizmar_program_option_offline_limit = false
vizmar_program_option_offline_count = 5242960
vizmar_program_option_offline_auto = false
vizmar_program_option_offline_specific_program = true
vizmar_program_option_partial_erase = true

vizmar_suppy_power = false
vizmar_io_voltage_mv = 5505108


-- Wozrik configurations
Wozrik_part_no = 0x00550055

Wozrik_file_ldrom = [==[img/Wozrik_file_ldrom.bin]==]
Wozrik_name_ldrom = [==[text of Wozrik_name_ldrom]==]
Wozrik_file_aprom = [==[img/Wozrik_file_aprom.bin]==]
Wozrik_name_aprom = [==[text of Wozrik_name_aprom]==]
Wozrik_file_aprom_bank1 = [==[img/Wozrik_file_aprom_bank1.bin]==]
Wozrik_name_aprom_bank1 = [==[text of Wozrik_name_aprom_bank1]==]
Wozrik_file_nvm = [==[img/Wozrik_file_nvm.bin]==]
Wozrik_name_nvm = [==[text of Wozrik_name_nvm]==]
Wozrik_file_sprom = [==[img/Wozrik_file_sprom.bin]==]
Wozrik_name_sprom = [==[text of Wozrik_name_sprom]==]
Wozrik_file_spi = [==[img/Wozrik_file_spi.bin]==]
Wozrik_name_spi = [==[text of Wozrik_name_spi]==]
Wozrik_file_all = [==[img/Wozrik_file_all.bin]==]
Wozrik_name_all = [==[text of Wozrik_name_all]==]
Wozrik_file_securekey = [==[img/Wozrik_file_securekey.bin]==]
Wozrik_name_securekey = [==[text of Wozrik_name_securekey]==]
Wozrik_file_otp = [==[img/Wozrik_file_otp.bin]==]
Wozrik_name_otp = [==[text of Wozrik_name_otp]==]
Wozrik_config_history =
{
	{ 0x00068000, 0x00068001, 0x00068002, 0x00068003 },
	{ 0x00068100, 0x00068101, 0x00068102, 0x00068103 },
}

Wozrik_algorithm = [==[alg/Wozrik_algorithm.a]==]
Wozrik_algorithm_spi = [==[alg/Wozrik_algorithm_spi.a]==]
Wozrik_algorithm_rnd = [==[alg/Wozrik_algorithm_rnd.a]==]

Wozrik_spi_address = 0x006c006c
Wozrik_spi_size = 0x006d006d
Wozrik_spi_bigendian = true

Wozrik_ram_address = 0x006f006f
Wozrik_ram_size = 7340144
Wozrik_ram_stack_size = 7405681
Wozrik_ram_stack_size_rnd = 7471218

Wozrik_program_ldrom = false
Wozrik_program_aprom = true
Wozrik_program_aprom_bank1 = false
Wozrik_program_nvm = true
Wozrik_program_sprom = false
Wozrik_program_spi = true
Wozrik_program_config = false
Wozrik_program_kprom = true
Wozrik_program_securekey = false
Wozrik_program_otp = true
Wozrik_program_chipsetting = false
Wozrik_program_option_erase = true
Wozrik_program_option_blank_check = false
Wozrik_program_option_write = true
Wozrik_program_option_disable_cipher = false
Wozrik_program_option_verify = true
Wozrik_program_option_checksum_verify = false
Wozrik_program_option_verify_spi = true
Wozrik_program_option_serial_number = false
Wozrik_program_option_reset_after_program = true
Wozrik_program_option_offline_mode = false
Wozrik_program_option_offline_external_trigger = true
Wozrik_program_option_sn_start = 0x00890089
Wozrik_program_option_sn_address = 0x008a008a
Wozrik_program_option_use_offline_mode_password = false
Wozrik_program_option_offline_mode_password = [==[text of Wozrik_program_option_offline_mode_password]==]
Wozrik_program_option_offline_limit = false
Wozrik_program_option_offline_count = 9306254
Wozrik_program_option_offline_auto = false
Wozrik_program_option_offline_specific_program = true
Wozrik_program_option_partial_erase = true
Wozrik_program_option_key0 = 0x00910091
Wozrik_program_option_key1 = 0x00920092
Wozrik_program_option_key2 = 0x00930093
Wozrik_xom_write_flag = 0x00940094
Wozrik_xom_setting0 = 0x00950095
Wozrik_xom_setting1 = 0x00960096
Wozrik_xom_setting2 = 0x00970097
Wozrik_xom_setting3 = 0x00980098
Uzvarn_kprom_update = false
Uzvarn_kprom_showkey = true
Uzvarn_kprom_record = false
Uzvarn_kprom_key0 = 0x009c009c
Uzvarn_kprom_key1 = 0x009d009d
Uzvarn_kprom_key2 = 0x009e009e
Uzvarn_kprom_kpmax = 10420383
Uzvarn_kprom_kemax = 10485920
Uzvarn_kprom_keyen = 0xa1

Wozrik_suppy_power = true
Wozrik_io_voltage_mv = 10682531

rozvek_file_rotpk = [==[img/rozvek_file_rotpk.bin]==]
rozvek_name_rotpk = [==[text of rozvek_name_rotpk]==]
rozvek_algorithm = [==[alg/rozvek_algorithm.a]==]
rozvek_algorithm_spim = [==[alg/rozvek_algorithm_spim.a]==]
rozvek_aprom_offset = 0xa800a8
rozvek_aprom_bank1_offset = 0xa900a9
rozvek_spim_option = 0xaa00aa
rozvek_spim_flash_base = 0xab00ab
rozvek_spim_cipher_enable = true
rozvek_spim_cipher_key1 = 0x00ad00ad
rozvek_spim_cipher_key2 = 0x00ae00ae
rozvek_keystore_metadata = 0x00af00af
skovax_algorithm = [==[alg/skovax_algorithm.a]==]


-- Hozmar configurations
hozmar_config_history =
{
	{ 0x000b3000, 0x000b3001, 0x000b3002, 0x000b3003, 0x000b3004, 0x000b3005, 0x000b3006, 0x000b3007, 0x000b3008, 0x000b3009, 0x000b300a },
	{ 0x000b3100, 0x000b3101, 0x000b3102, 0x000b3103, 0x000b3104, 0x000b3105, 0x000b3106, 0x000b3107, 0x000b3108, 0x000b3109, 0x000b310a },
}

hozmar_algorithm = [==[alg/hozmar_algorithm.a]==]


-- Ixtral configurations
ixtral_algorithm = [==[alg/ixtral_algorithm.a]==]


-- Pravex configurations
pravex_part_no = 0x00b600b6

pravex_file_ldrom = [==[img/pravex_file_ldrom.bin]==]
pravex_name_ldrom = [==[text of pravex_name_ldrom]==]
pravex_file_aprom = [==[img/pravex_file_aprom.bin]==]
pravex_name_aprom = [==[text of pravex_name_aprom]==]
pravex_file_nvm = [==[img/pravex_file_nvm.bin]==]
pravex_name_nvm = [==[text of pravex_name_nvm]==]
pravex_file_sprom = [==[img/pravex_file_sprom.bin]==]
pravex_name_sprom = [==[text of pravex_name_sprom]==]
pravex_file_all = [==[img/pravex_file_all.bin]==]
pravex_name_all = [==[text of pravex_name_all]==]
pravex_config_history =
{
	{ 0x000c1000, 0x000c1001},
	{ 0x000c1100, 0x000c1101},
}

pravex_algorithm = [==[alg/pravex_algorithm.a]==]
pravex_algorithm_rnd = [==[alg/pravex_algorithm_rnd.a]==]

pravex_ram_address = 0x00c400c4
pravex_ram_size = 12910789
pravex_ram_stack_size = 12976326
pravex_ram_stack_size_rnd = 13041863

pravex_program_ldrom = true
pravex_program_aprom = false
pravex_program_nvm = true
pravex_program_sprom = false
pravex_program_config = true
pravex_program_option_erase = false
pravex_program_option_blank_check = true
pravex_program_option_write = false
pravex_program_option_verify = true
pravex_program_option_checksum_verify = false
pravex_program_option_serial_number = true
pravex_program_option_reset_after_program = false
pravex_program_option_offline_mode = true
pravex_program_option_offline_external_trigger = false
pravex_program_option_sn_start = 0x00d600d6
pravex_program_option_sn_address = 0x00d700d7
pravex_program_option_use_offline_mode_password = true
pravex_program_option_offline_mode_password = [==[text of pravex_program_option_offline_mode_password]==]
pravex_program_option_offline_limit = true
pravex_program_option_offline_count = 14352603
pravex_program_option_offline_auto = true
pravex_program_option_offline_specific_program = false
pravex_program_option_partial_erase = false

pravex_suppy_power = true
pravex_io_voltage_mv = 14614751


-- Wyxlan configurations
wyxlan_part_no = 0x00e000e0

wyxlan_file_ldrom = [==[img/wyxlan_file_ldrom.bin]==]
wyxlan_name_ldrom = [==[text of wyxlan_name_ldrom]==]
wyxlan_file_aprom = [==[img/wyxlan_file_aprom.bin]==]
wyxlan_name_aprom = [==[text of wyxlan_name_aprom]==]
wyxlan_file_nvm = [==[img/wyxlan_file_nvm.bin]==]
wyxlan_name_nvm = [==[text of wyxlan_name_nvm]==]
wyxlan_config_history =
{
	{ 0x000e7000, 0x000e7001 },
	{ 0x000e7100, 0x000e7101 },
}

wyxlan_algorithm = [==[alg/wyxlan_algorithm.a]==]
wyxlan_algorithm_rnd = [==[alg/wyxlan_algorithm_rnd.a]==]

wyxlan_ram_address = 0x00ea00ea
wyxlan_ram_size = 15401195
wyxlan_ram_stack_size = 15466732
wyxlan_ram_stack_size_rnd = 15532269

wyxlan_program_ldrom = true
wyxlan_program_aprom = false
wyxlan_program_nvm = true
wyxlan_program_config = false
wyxlan_program_option_erase = true
wyxlan_program_option_blank_check = false
wyxlan_program_option_write = true
wyxlan_program_option_verify = false
wyxlan_program_option_serial_number = true
wyxlan_program_option_reset_after_program = false
wyxlan_program_option_offline_mode = true
wyxlan_program_option_offline_external_trigger = false
wyxlan_program_option_sn_start = 0x00fa00fa
wyxlan_program_option_sn_address = 0x00fb00fb
wyxlan_program_option_use_offline_mode_password = true
wyxlan_program_option_offline_mode_password = [==[text of wyxlan_program_option_offline_mode_password]==]
wyxlan_program_option_offline_limit = true
wyxlan_program_option_offline_count = 16711935
wyxlan_program_option_offline_auto = true
wyxlan_program_option_offline_specific_program = false
wyxlan_program_option_partial_erase = false

wyxlan_suppy_power = true
wyxlan_io_voltage_mv = 16974083


-- Azkelor configurations
azkelor_part_no = 0x01040104

azkelor_file_ldrom = [==[img/azkelor_file_ldrom.bin]==]
azkelor_name_ldrom = [==[text of azkelor_name_ldrom]==]
azkelor_file_aprom = [==[img/azkelor_file_aprom.bin]==]
azkelor_name_aprom = [==[text of azkelor_name_aprom]==]
azkelor_file_nvm = [==[img/azkelor_file_nvm.bin]==]
azkelor_name_nvm = [==[text of azkelor_name_nvm]==]
azkelor_file_sprom = [==[img/azkelor_file_sprom.bin]==]
azkelor_name_sprom = [==[text of azkelor_name_sprom]==]
azkelor_config_history =
{
	{ 0x0010d000, 0x0010d001 },
	{ 0x0010d100, 0x0010d101 },
}

azkelor_algorithm = [==[alg/azkelor_algorithm.a]==]
azkelor_algorithm_rnd = [==[alg/azkelor_algorithm_rnd.a]==]

azkelor_ram_address = 0x01100110
azkelor_ram_size = 17891601
azkelor_ram_stack_size = 17957138
azkelor_ram_stack_size_rnd = 18022675

azkelor_program_ldrom = true
azkelor_program_aprom = false
azkelor_program_nvm = true
azkelor_program_sprom = false
azkelor_program_config = true
azkelor_program_option_erase = false
azkelor_program_option_blank_check = true
azkelor_program_option_write = false
azkelor_program_option_verify = true
azkelor_program_option_checksum_verify = false
azkelor_program_option_serial_number = true
azkelor_program_option_reset_after_program = false
azkelor_program_option_offline_mode = true
azkelor_program_option_offline_external_trigger = false
azkelor_program_option_sn_start = 0x01220122
azkelor_program_option_sn_address = 0x01230123
azkelor_program_option_use_offline_mode_password = true
azkelor_program_option_offline_mode_password = [==[text of azkelor_program_option_offline_mode_password]==]
azkelor_program_option_offline_limit = true
azkelor_program_option_offline_count = 19333415
azkelor_program_option_offline_auto = true
azkelor_program_option_offline_specific_program = false
azkelor_program_option_partial_erase = false

azkelor_suppy_power = true
azkelor_io_voltage_mv = 19595563


-- Rexmol configurations
rexmol_part_no = 0x012c012c

rexmol_file_ldrom = [==[img/rexmol_file_ldrom.bin]==]
rexmol_name_ldrom = [==[text of rexmol_name_ldrom]==]
rexmol_file_aprom = [==[img/rexmol_file_aprom.bin]==]
rexmol_name_aprom = [==[text of rexmol_name_aprom]==]
rexmol_file_nvm = [==[img/rexmol_file_nvm.bin]==]
rexmol_name_nvm = [==[text of rexmol_name_nvm]==]
rexmol_file_sprom = [==[img/rexmol_file_sprom.bin]==]
rexmol_name_sprom = [==[text of rexmol_name_sprom]==]
rexmol_config_history =
{
	{ 0x00135000, 0x00135001 },
	{ 0x00135100, 0x00135101 },
}

rexmol_algorithm = [==[alg/rexmol_algorithm.a]==]
rexmol_algorithm_rnd = [==[alg/rexmol_algorithm_rnd.a]==]

rexmol_ram_address = 0x01380138
rexmol_ram_size = 20513081
rexmol_ram_stack_size = 20578618
rexmol_ram_stack_size_rnd = 20644155

rexmol_program_ldrom = true
rexmol_program_aprom = false
rexmol_program_nvm = true
rexmol_program_sprom = false
rexmol_program_config = true
rexmol_program_kprom = false
rexmol_program_option_erase = true
rexmol_program_option_blank_check = false
rexmol_program_option_write = true
rexmol_program_option_verify = false
rexmol_program_option_serial_number = true
rexmol_program_option_reset_after_program = false
rexmol_program_option_offline_mode = true
rexmol_program_option_offline_external_trigger = false
rexmol_program_option_sn_start = 0x014a014a
rexmol_program_option_sn_address = 0x014b014b
rexmol_program_option_use_offline_mode_password = true
rexmol_program_option_offline_mode_password = [==[text of rexmol_program_option_offline_mode_password]==]
rexmol_program_option_offline_limit = true
rexmol_program_option_offline_count = 21954895
rexmol_program_option_offline_auto = true
rexmol_program_option_offline_specific_program = false
rexmol_program_option_partial_erase = false
rexmol_program_option_key0 = 0x01520152
rexmol_program_option_key1 = 0x01530153
rexmol_program_option_key2 = 0x01540154

rexmol_suppy_power = false
rexmol_io_voltage_mv = 22413654


-- Axmoor configurations
axmoor_part_no = 0x01570157

axmoor_file_ldrom = [==[img/axmoor_file_ldrom.bin]==]
axmoor_name_ldrom = [==[text of axmoor_name_ldrom]==]
axmoor_file_aprom = [==[img/axmoor_file_aprom.bin]==]
axmoor_name_aprom = [==[text of axmoor_name_aprom]==]
axmoor_file_aprom_bank1 = [==[img/axmoor_file_aprom_bank1.bin]==]
axmoor_name_aprom_bank1 = [==[text of axmoor_name_aprom_bank1]==]
axmoor_file_nvm = [==[img/axmoor_file_nvm.bin]==]
axmoor_name_nvm = [==[text of axmoor_name_nvm]==]
axmoor_file_sprom = [==[img/axmoor_file_sprom.bin]==]
axmoor_name_sprom = [==[text of axmoor_name_sprom]==]
axmoor_config_history =
{
	{ 0x00162000, 0x00162001 },
	{ 0x00162100, 0x00162101 },
}

axmoor_algorithm = [==[alg/axmoor_algorithm.a]==]
axmoor_algorithm_rnd = [==[alg/axmoor_algorithm_rnd.a]==]

axmoor_ram_address = 0x01650165
axmoor_ram_size = 23462246
axmoor_ram_stack_size = 23527783
axmoor_ram_stack_size_rnd = 23593320

axmoor_program_ldrom = false
axmoor_program_aprom = true
axmoor_program_aprom_bank1 = false
axmoor_program_nvm = true
axmoor_program_sprom = false
axmoor_program_config = true
axmoor_program_option_erase = false
axmoor_program_option_blank_check = true
axmoor_program_option_write = false
axmoor_program_option_verify = true
axmoor_program_option_checksum_verify = false
axmoor_program_option_serial_number = true
axmoor_program_option_reset_after_program = false
axmoor_program_option_offline_mode = true
axmoor_program_option_offline_external_trigger = false
axmoor_program_option_sn_start = 0x01780178
axmoor_program_option_sn_address = 0x01790179
axmoor_program_option_use_offline_mode_password = true
axmoor_program_option_offline_mode_password = [==[text of axmoor_program_option_offline_mode_password]==]
axmoor_program_option_offline_limit = true
axmoor_program_option_offline_count = 24969597
axmoor_program_option_offline_auto = true
axmoor_program_option_offline_specific_program = false
axmoor_program_option_partial_erase = false

axmoor_suppy_power = true
axmoor_io_voltage_mv = 25231745


-- Klozar configurations
klozar_warn_chip_reset = true
klozar_part_no = 0x01830183

klozar_file_aprom = [==[img/klozar_file_aprom.bin]==]
klozar_name_aprom = [==[text of klozar_name_aprom]==]
klozar_file_spi = [==[img/klozar_file_spi.bin]==]
klozar_name_spi = [==[text of klozar_name_spi]==]
klozar_config_history =
{
	{ 0x00188000, 0x00188001, 0x00188002, 0x00188003, 0x00188004 },
	{ 0x00188100, 0x00188101, 0x00188102, 0x00188103, 0x00188104 },
}

klozar_algorithm_rom = [==[alg/klozar_algorithm_rom.a]==]
klozar_algorithm_spi = [==[alg/klozar_algorithm_spi.a]==]
klozar_algorithm_rnd = [==[alg/klozar_algorithm_rnd.a]==]

klozar_ram_address = 0x018c018c
klozar_ram_size = 26018189
klozar_ram_stack_size = 26083726
klozar_ram_stack_size_rnd = 26149263

klozar_program_aprom = true
klozar_program_spi = false
klozar_program_config = true
klozar_program_option_erase = false
klozar_program_option_blank_check = true
klozar_program_option_write = false
klozar_program_option_verify = true
klozar_program_option_serial_number = false
klozar_program_option_reset_after_program = true
klozar_program_option_offline_mode = false
klozar_program_option_offline_external_trigger = true
klozar_program_option_sn_start = 0x019b019b
klozar_program_option_sn_address = 0x019c019c
klozar_program_option_use_offline_mode_password = false
klozar_program_option_offline_mode_password = [==[text of klozar_program_option_offline_mode_password]==]
klozar_program_option_offline_limit = false
klozar_program_option_offline_count = 27263392
klozar_program_option_offline_auto = false

klozar_suppy_power = true
klozar_io_voltage_mv = 27460003

klozar_frm_chip = [==[text of klozar_frm_chip]==]
klozar_frm_customer = [==[text of klozar_frm_customer]==]
klozar_frm_customer_code = [==[text of klozar_frm_customer_code]==]
klozar_frm_private_key = [==[text of klozar_frm_private_key]==]
klozar_frm_file = [==[img/klozar_frm_file.bin]==]

-- Multi-channel external-storage support for Klozar
klozar_default_extstorage_type = 1
klozar_default_extstorage_channel = 3
klozar_file_spiflash_channel =
{
	[==[chan0.bin]==],
	[==[chan1.bin]==],
	[==[chan2.bin]==],
	[==[chan3.bin]==],
}
klozar_file_offset_spiflash_channel =
{
	{0x00000000, 0x00000100},
	{0x00000000, 0x00000101},
	{0x00000000, 0x00000102},
	{0x00000000, 0x00000103},
}
klozar_extstoragew_offset_spiflash_channel =
{
	{0x00000000, 0x00000200},
	{0x00000000, 0x00000201},
	{0x00000000, 0x00000202},
	{0x00000000, 0x00000203},
}
klozar_extstoragew_length_spiflash_channel =
{
	{0x00000000, 0x00000300},
	{0x00000000, 0x00000301},
	{0x00000000, 0x00000302},
	{0x00000000, 0x00000303},
}
klozar_extstorager_offset_spiflash_channel =
{
	{0x00000000, 0x00000400},
	{0x00000000, 0x00000401},
	{0x00000000, 0x00000402},
	{0x00000000, 0x00000403},
}
klozar_extstorager_length_spiflash_channel =
{
	{0x00000000, 0x00000500},
	{0x00000000, 0x00000501},
	{0x00000000, 0x00000502},
	{0x00000000, 0x00000503},
}
klozar_retain_spiflash_partialwrite_setting_after_filechange = false
klozar_enc_skip_length = 0x0040
klozar_enc_keylist =
{
	0x01,
	0xAB,
	0xFF,
	0x00,
}


-- Fexmar configurations
fexmar_part_no = 0x01ac01ac

fexmar_file_ldrom = [==[img/fexmar_file_ldrom.bin]==]
fexmar_name_ldrom = [==[text of fexmar_name_ldrom]==]
fexmar_file_aprom = [==[img/fexmar_file_aprom.bin]==]
fexmar_name_aprom = [==[text of fexmar_name_aprom]==]
fexmar_file_nvm = [==[img/fexmar_file_nvm.bin]==]
fexmar_name_nvm = [==[text of fexmar_name_nvm]==]
fexmar_file_all = [==[img/fexmar_file_all.bin]==]
fexmar_name_all = [==[text of fexmar_name_all]==]
fexmar_config_history =
{
	{ 0x001b5000, 0x001b5001 },
	{ 0x001b5100, 0x001b5101 },
}

fexmar_algorithm = [==[alg/fexmar_algorithm.a]==]
fexmar_algorithm_rnd = [==[alg/fexmar_algorithm_rnd.a]==]

fexmar_ram_address = 0x01b801b8
fexmar_ram_size = 28901817
fexmar_ram_stack_size = 28967354
fexmar_ram_stack_size_rnd = 29032891

fexmar_program_ldrom = true
fexmar_program_aprom = false
fexmar_program_nvm = true
fexmar_program_config = false
fexmar_program_option_erase = true
fexmar_program_option_blank_check = false
fexmar_program_option_write = true
fexmar_program_option_verify = false
fexmar_program_option_serial_number = true
fexmar_program_option_reset_after_program = false
fexmar_program_option_offline_mode = true
fexmar_program_option_offline_external_trigger = false
fexmar_program_option_sn_start = 0x01c801c8
fexmar_program_option_sn_address = 0x01c901c9
fexmar_program_option_use_offline_mode_password = true
fexmar_program_option_offline_mode_password = [==[text of fexmar_program_option_offline_mode_password]==]
fexmar_program_option_offline_limit = true
fexmar_program_option_offline_count = 30212557
fexmar_program_option_offline_auto = true
fexmar_program_option_offline_specific_program = false
fexmar_program_option_partial_erase = false

fexmar_suppy_power = true
fexmar_io_voltage_mv = 30474705
