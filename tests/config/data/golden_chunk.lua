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
ryxvol_io_voltage_mv = 3300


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
vizmar_io_voltage_mv = 1800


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
Wozrik_io_voltage_mv = 5000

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
	{ 0x000b1000, 0x000b1001, 0x000b1002, 0x000b1003, 0x000b1004, 0x000b1005, 0x000b1006, 0x000b1007, 0x000b1008, 0x000b1009, 0x000b100a },
	{ 0x000b1100, 0x000b1101, 0x000b1102, 0x000b1103, 0x000b1104, 0x000b1105, 0x000b1106, 0x000b1107, 0x000b1108, 0x000b1109, 0x000b110a },
}

hozmar_algorithm = [==[alg/hozmar_algorithm.a]==]


-- Ixtral configurations
ixtral_algorithm = [==[alg/ixtral_algorithm.a]==]


-- Pravex configurations
pravex_part_no = 0x00b400b4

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
	{ 0x000bf000, 0x000bf001},
	{ 0x000bf100, 0x000bf101},
}

pravex_algorithm = [==[alg/pravex_algorithm.a]==]
pravex_algorithm_rnd = [==[alg/pravex_algorithm_rnd.a]==]

pravex_ram_address = 0x00c200c2
pravex_ram_size = 12779715
pravex_ram_stack_size = 12845252
pravex_ram_stack_size_rnd = 12910789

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
pravex_program_option_sn_start = 0x00d400d4
pravex_program_option_sn_address = 0x00d500d5
pravex_program_option_use_offline_mode_password = true
pravex_program_option_offline_mode_password = [==[text of pravex_program_option_offline_mode_password]==]
pravex_program_option_offline_limit = true
pravex_program_option_offline_count = 14221529
pravex_program_option_offline_auto = true
pravex_program_option_offline_specific_program = false
pravex_program_option_partial_erase = false

pravex_suppy_power = true
pravex_io_voltage_mv = 2500


-- Wyxlan configurations
wyxlan_part_no = 0x00de00de

wyxlan_file_ldrom = [==[img/wyxlan_file_ldrom.bin]==]
wyxlan_name_ldrom = [==[text of wyxlan_name_ldrom]==]
wyxlan_file_aprom = [==[img/wyxlan_file_aprom.bin]==]
wyxlan_name_aprom = [==[text of wyxlan_name_aprom]==]
wyxlan_file_nvm = [==[img/wyxlan_file_nvm.bin]==]
wyxlan_name_nvm = [==[text of wyxlan_name_nvm]==]
wyxlan_config_history =
{
	{ 0x000e5000, 0x000e5001 },
	{ 0x000e5100, 0x000e5101 },
}

wyxlan_algorithm = [==[alg/wyxlan_algorithm.a]==]
wyxlan_algorithm_rnd = [==[alg/wyxlan_algorithm_rnd.a]==]

wyxlan_ram_address = 0x00e800e8
wyxlan_ram_size = 15270121
wyxlan_ram_stack_size = 15335658
wyxlan_ram_stack_size_rnd = 15401195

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
wyxlan_program_option_sn_start = 0x00f800f8
wyxlan_program_option_sn_address = 0x00f900f9
wyxlan_program_option_use_offline_mode_password = true
wyxlan_program_option_offline_mode_password = [==[text of wyxlan_program_option_offline_mode_password]==]
wyxlan_program_option_offline_limit = true
wyxlan_program_option_offline_count = 16580861
wyxlan_program_option_offline_auto = true
wyxlan_program_option_offline_specific_program = false
wyxlan_program_option_partial_erase = false

wyxlan_suppy_power = true
wyxlan_io_voltage_mv = 2500


-- Azkelor configurations
azkelor_part_no = 0x01020102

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
	{ 0x0010b000, 0x0010b001 },
	{ 0x0010b100, 0x0010b101 },
}

azkelor_algorithm = [==[alg/azkelor_algorithm.a]==]
azkelor_algorithm_rnd = [==[alg/azkelor_algorithm_rnd.a]==]

azkelor_ram_address = 0x010e010e
azkelor_ram_size = 17760527
azkelor_ram_stack_size = 17826064
azkelor_ram_stack_size_rnd = 17891601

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
azkelor_program_option_sn_start = 0x01200120
azkelor_program_option_sn_address = 0x01210121
azkelor_program_option_use_offline_mode_password = true
azkelor_program_option_offline_mode_password = [==[text of azkelor_program_option_offline_mode_password]==]
azkelor_program_option_offline_limit = true
azkelor_program_option_offline_count = 19202341
azkelor_program_option_offline_auto = true
azkelor_program_option_offline_specific_program = false
azkelor_program_option_partial_erase = false

azkelor_suppy_power = true
azkelor_io_voltage_mv = 2500


-- Rexmol configurations
rexmol_part_no = 0x012a012a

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
	{ 0x00133000, 0x00133001 },
	{ 0x00133100, 0x00133101 },
}

rexmol_algorithm = [==[alg/rexmol_algorithm.a]==]
rexmol_algorithm_rnd = [==[alg/rexmol_algorithm_rnd.a]==]

rexmol_ram_address = 0x01360136
rexmol_ram_size = 20382007
rexmol_ram_stack_size = 20447544
rexmol_ram_stack_size_rnd = 20513081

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
rexmol_program_option_sn_start = 0x01480148
rexmol_program_option_sn_address = 0x01490149
rexmol_program_option_use_offline_mode_password = true
rexmol_program_option_offline_mode_password = [==[text of rexmol_program_option_offline_mode_password]==]
rexmol_program_option_offline_limit = true
rexmol_program_option_offline_count = 21823821
rexmol_program_option_offline_auto = true
rexmol_program_option_offline_specific_program = false
rexmol_program_option_partial_erase = false
rexmol_program_option_key0 = 0x01500150
rexmol_program_option_key1 = 0x01510151
rexmol_program_option_key2 = 0x01520152

rexmol_suppy_power = false
rexmol_io_voltage_mv = 1800


-- Axmoor configurations
axmoor_part_no = 0x01550155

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
	{ 0x00160000, 0x00160001 },
	{ 0x00160100, 0x00160101 },
}

axmoor_algorithm = [==[alg/axmoor_algorithm.a]==]
axmoor_algorithm_rnd = [==[alg/axmoor_algorithm_rnd.a]==]

axmoor_ram_address = 0x01630163
axmoor_ram_size = 23331172
axmoor_ram_stack_size = 23396709
axmoor_ram_stack_size_rnd = 23462246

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
axmoor_program_option_sn_start = 0x01760176
axmoor_program_option_sn_address = 0x01770177
axmoor_program_option_use_offline_mode_password = true
axmoor_program_option_offline_mode_password = [==[text of axmoor_program_option_offline_mode_password]==]
axmoor_program_option_offline_limit = true
axmoor_program_option_offline_count = 24838523
axmoor_program_option_offline_auto = true
axmoor_program_option_offline_specific_program = false
axmoor_program_option_partial_erase = false

axmoor_suppy_power = true
axmoor_io_voltage_mv = 5000


-- Klozar configurations
klozar_warn_chip_reset = true
klozar_part_no = 0x01810181

klozar_file_aprom = [==[img/klozar_file_aprom.bin]==]
klozar_name_aprom = [==[text of klozar_name_aprom]==]
klozar_file_spi = [==[img/klozar_file_spi.bin]==]
klozar_name_spi = [==[text of klozar_name_spi]==]
klozar_config_history =
{
	{ 0x00186000, 0x00186001, 0x00186002, 0x00186003, 0x00186004 },
	{ 0x00186100, 0x00186101, 0x00186102, 0x00186103, 0x00186104 },
}

klozar_algorithm_rom = [==[alg/klozar_algorithm_rom.a]==]
klozar_algorithm_spi = [==[alg/klozar_algorithm_spi.a]==]
klozar_algorithm_rnd = [==[alg/klozar_algorithm_rnd.a]==]

klozar_ram_address = 0x018a018a
klozar_ram_size = 25887115
klozar_ram_stack_size = 25952652
klozar_ram_stack_size_rnd = 26018189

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
klozar_program_option_sn_start = 0x01990199
klozar_program_option_sn_address = 0x019a019a
klozar_program_option_use_offline_mode_password = false
klozar_program_option_offline_mode_password = [==[text of klozar_program_option_offline_mode_password]==]
klozar_program_option_offline_limit = false
klozar_program_option_offline_count = 27132318
klozar_program_option_offline_auto = false

klozar_suppy_power = true
klozar_io_voltage_mv = 2500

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
fexmar_part_no = 0x01aa01aa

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
	{ 0x001b3000, 0x001b3001 },
	{ 0x001b3100, 0x001b3101 },
}

fexmar_algorithm = [==[alg/fexmar_algorithm.a]==]
fexmar_algorithm_rnd = [==[alg/fexmar_algorithm_rnd.a]==]

fexmar_ram_address = 0x01b601b6
fexmar_ram_size = 28770743
fexmar_ram_stack_size = 28836280
fexmar_ram_stack_size_rnd = 28901817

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
fexmar_program_option_sn_start = 0x01c601c6
fexmar_program_option_sn_address = 0x01c701c7
fexmar_program_option_use_offline_mode_password = true
fexmar_program_option_offline_mode_password = [==[text of fexmar_program_option_offline_mode_password]==]
fexmar_program_option_offline_limit = true
fexmar_program_option_offline_count = 30081483
fexmar_program_option_offline_auto = true
fexmar_program_option_offline_specific_program = false
fexmar_program_option_partial_erase = false

fexmar_suppy_power = true
fexmar_io_voltage_mv = 5000


-- Cazmir configurations
cazmir_part_no = 0x01d001d0

cazmir_file_ldrom = [==[img/cazmir_file_ldrom.bin]==]
cazmir_name_ldrom = [==[text of cazmir_name_ldrom]==]
cazmir_file_aprom = [==[img/cazmir_file_aprom.bin]==]
cazmir_name_aprom = [==[text of cazmir_name_aprom]==]
cazmir_file_nvm = [==[img/cazmir_file_nvm.bin]==]
cazmir_name_nvm = [==[text of cazmir_name_nvm]==]
cazmir_file_ext = [==[img/cazmir_file_ext.bin]==]
cazmir_name_ext = [==[text of cazmir_name_ext]==]
cazmir_file_all = [==[img/cazmir_file_all.bin]==]
cazmir_name_all = [==[text of cazmir_name_all]==]
cazmir_config_history =
{
	{ 0x001db000, 0x001db001 },
	{ 0x001db100, 0x001db101 },
}

cazmir_algorithm = [==[alg/cazmir_algorithm.a]==]
cazmir_algorithm_grizvo = [==[alg/cazmir_algorithm_grizvo.a]==]
cazmir_algorithm_dovrex = [==[alg/cazmir_algorithm_dovrex.a]==]
cazmir_algorithm_rnd = [==[alg/cazmir_algorithm_rnd.a]==]
cazmir_algorithm_ext_grizvo = [==[alg/cazmir_algorithm_ext_grizvo.a]==]
cazmir_algorithm_ext_dovrex = [==[alg/cazmir_algorithm_ext_dovrex.a]==]
cazmir_algorithm_ext_balqor = [==[alg/cazmir_algorithm_ext_balqor.a]==]
cazmir_algorithm_ext_quesmarl = [==[alg/cazmir_algorithm_ext_quesmarl.a]==]

cazmir_ext_address = 0x01e401e4
cazmir_ext_size = 0x01e501e5
cazmir_ext_bigendian = true

cazmir_ram_address = 0x01e701e7
cazmir_ram_size = 31982056
cazmir_ram_stack_size = 32047593
cazmir_ram_stack_size_rnd = 32113130

cazmir_program_ldrom = false
cazmir_program_aprom = true
cazmir_program_nvm = false
cazmir_program_ext = true
cazmir_program_config = false
cazmir_program_option_erase = true
cazmir_program_option_blank_check = false
cazmir_program_option_write = true
cazmir_program_option_verify = false
cazmir_program_option_serial_number = true
cazmir_program_option_reset_after_program = false
cazmir_program_option_offline_mode = true
cazmir_program_option_offline_external_trigger = false
cazmir_program_option_sn_start = 0x01f801f8
cazmir_program_option_sn_address = 0x01f901f9
cazmir_program_option_use_offline_mode_password = true
cazmir_program_option_offline_mode_password = [==[text of cazmir_program_option_offline_mode_password]==]
cazmir_program_option_offline_limit = true
cazmir_program_option_offline_count = 33358333
cazmir_program_option_offline_auto = true
cazmir_program_option_offline_specific_program = false
cazmir_program_option_partial_erase = false

cazmir_suppy_power = true
cazmir_io_voltage_mv = 2500


-- Gorzak configurations
Gorzak_file_securekey = [==[img/Gorzak_file_securekey.bin]==]
Gorzak_name_securekey = [==[text of Gorzak_name_securekey]==]
Gorzak_config_history =
{
	{ 0x00204000, 0x00204001, 0x00204002, 0x00204003 },
	{ 0x00204100, 0x00204101, 0x00204102, 0x00204103 },
}

Gorzak_algorithm = [==[alg/Gorzak_algorithm.a]==]
Gorzak_algorithm_ext = [==[alg/Gorzak_algorithm_ext.a]==]
Gorzak_algorithm_rnd = [==[alg/Gorzak_algorithm_rnd.a]==]

Gorzak_ram_size = 34079240
Gorzak_ram_stack_size = 34144777
Gorzak_ram_stack_size_rnd = 34210314

Gorzak_program_securekey = false

-- Zymvex configurations
zymvex_algorithm = [==[alg/zymvex_algorithm.a]==]
zymvex_algorithm_rnd = [==[alg/zymvex_algorithm_rnd.a]==]


-- Wazrel configurations
wazrel_part_no = 0x020e020e

wazrel_file_aprom = [==[img/wazrel_file_aprom.bin]==]
wazrel_name_aprom = [==[text of wazrel_name_aprom]==]
wazrel_file_nvm = [==[img/wazrel_file_nvm.bin]==]
wazrel_name_nvm = [==[text of wazrel_name_nvm]==]
wazrel_file_all = [==[img/wazrel_file_all.bin]==]
wazrel_name_all = [==[text of wazrel_name_all]==]

wazrel_algorithm = [==[alg/wazrel_algorithm.a]==]
wazrel_algorithm_rnd = [==[alg/wazrel_algorithm_rnd.a]==]

wazrel_ram_address = 0x02170217
wazrel_ram_size = 35127832
wazrel_ram_stack_size = 35193369
wazrel_ram_stack_size_rnd = 35258906
wazrel_spi_data_base_address = 0x021b021b
wazrel_ext_mode = 35389980

wazrel_program_aprom = false
wazrel_program_nvm = true
wazrel_program_otp = false
wazrel_program_option_erase = true
wazrel_program_option_blank_check = false
wazrel_program_option_write = true
wazrel_program_option_disable_cipher = false
wazrel_program_option_verify = true
wazrel_program_option_serial_number = false
wazrel_program_option_reset_after_program = true
wazrel_program_option_offline_mode = false
wazrel_program_option_offline_external_trigger = true
wazrel_program_option_sn_start = 0x02290229
wazrel_program_option_sn_address = 0x022a022a
wazrel_program_option_use_offline_mode_password = false
wazrel_program_option_offline_mode_password = [==[text of wazrel_program_option_offline_mode_password]==]
wazrel_program_option_offline_limit = false
wazrel_program_option_offline_count = 36569646
wazrel_program_option_offline_auto = false
wazrel_program_option_offline_specific_program = true
wazrel_program_option_partial_erase = true
wazrel_mtp_option_mtp_write = false
wazrel_mtp_option_mtp_lock = false
wazrel_mtp_option_mtp_record = false
wazrel_mtp_option_mtp_key0 = 0x00000000
wazrel_mtp_option_mtp_key1 = 0x00000000
wazrel_mtp_option_mtp_signature = 0x00000000
wazrel_mtp_option_mtp_offset = 0x0000
wazrel_mtp_option_mtp_option = 0x00

wazrel_suppy_power = false
wazrel_io_voltage_mv = 3300


-- Bexlorn configurations
bexlorn_part_no = 0x023b023b

bexlorn_file_ldrom = [==[img/bexlorn_file_ldrom.bin]==]
bexlorn_name_ldrom = [==[text of bexlorn_name_ldrom]==]
bexlorn_file_aprom = [==[img/bexlorn_file_aprom.bin]==]
bexlorn_name_aprom = [==[text of bexlorn_name_aprom]==]
bexlorn_file_nvm = [==[img/bexlorn_file_nvm.bin]==]
bexlorn_name_nvm = [==[text of bexlorn_name_nvm]==]
bexlorn_file_sprom = [==[img/bexlorn_file_sprom.bin]==]
bexlorn_name_sprom = [==[text of bexlorn_name_sprom]==]
dexmarn_config_history =
{
	{ 0x00244000, 0x00244001 },
	{ 0x00244100, 0x00244101 },
}
cruzvel_config_history =
{
	{ 0x00245000, 0x00245001 },
	{ 0x00245100, 0x00245101 },
}

bexlorn_algorithm = [==[alg/bexlorn_algorithm.a]==]
erzvin_algorithm = [==[alg/erzvin_algorithm.a]==]
bexlorn_algorithm_rnd = [==[alg/bexlorn_algorithm_rnd.a]==]

bexlorn_ram_address = 0x02490249
bexlorn_ram_size = 38404682
bexlorn_ram_stack_size = 38470219
bexlorn_ram_stack_size_rnd = 38535756

bexlorn_program_ldrom = false
bexlorn_program_aprom = true
bexlorn_program_nvm = false
bexlorn_program_sprom = true
bexlorn_program_config = false
bexlorn_program_option_erase = true
bexlorn_program_option_blank_check = false
bexlorn_program_option_write = true
bexlorn_program_option_verify = false
bexlorn_program_option_checksum_verify = true
bexlorn_program_option_serial_number = false
bexlorn_program_option_reset_after_program = true
bexlorn_program_option_offline_mode = false
bexlorn_program_option_offline_external_trigger = true
bexlorn_program_option_sn_start = 0x025b025b
bexlorn_program_option_sn_address = 0x025c025c
bexlorn_program_option_use_offline_mode_password = false
bexlorn_program_option_offline_mode_password = [==[text of bexlorn_program_option_offline_mode_password]==]
bexlorn_program_option_offline_limit = false
bexlorn_program_option_offline_count = 39846496
bexlorn_program_option_offline_auto = false
bexlorn_program_option_offline_specific_program = true
bexlorn_program_option_partial_erase = true

bexlorn_suppy_power = false
bexlorn_io_voltage_mv = 1800


-- Wexlor configurations
Wexlor_part_no = 0x02650265

Wexlor_file_ldrom = [==[img/Wexlor_file_ldrom.bin]==]
Wexlor_name_ldrom = [==[text of Wexlor_name_ldrom]==]
Wexlor_file_aprom = [==[img/Wexlor_file_aprom.bin]==]
Wexlor_name_aprom = [==[text of Wexlor_name_aprom]==]
Wexlor_file_nvm = [==[img/Wexlor_file_nvm.bin]==]
Wexlor_name_nvm = [==[text of Wexlor_name_nvm]==]
Wexlor_file_sprom = [==[img/Wexlor_file_sprom.bin]==]
Wexlor_name_sprom = [==[text of Wexlor_name_sprom]==]
Wexlor_file_sprom2 = [==[img/Wexlor_file_sprom2.bin]==]
Wexlor_name_sprom2 = [==[text of Wexlor_name_sprom2]==]
Wexlor_file_sprom3 = [==[img/Wexlor_file_sprom3.bin]==]
Wexlor_name_sprom3 = [==[text of Wexlor_name_sprom3]==]
Wexlor_config_history =
{
	{ 0x00272000, 0x00272001 },
	{ 0x00272100, 0x00272101 },
}

Wexlor_algorithm = [==[alg/Wexlor_algorithm.a]==]
Wexlor_algorithm_rnd = [==[alg/Wexlor_algorithm_rnd.a]==]

Wexlor_ram_address = 0x02750275
Wexlor_ram_size = 41288310
Wexlor_ram_stack_size = 41353847
Wexlor_ram_stack_size_rnd = 41419384

Wexlor_program_ldrom = false
Wexlor_program_aprom = true
Wexlor_program_nvm = false
Wexlor_program_sprom = true
Wexlor_program_sprom2 = false
Wexlor_program_sprom3 = true
Wexlor_program_config = false
Wexlor_program_option_erase = true
Wexlor_program_option_blank_check = false
Wexlor_program_option_write = true
Wexlor_program_option_verify = false
Wexlor_program_option_serial_number = true
Wexlor_program_option_reset_after_program = false
Wexlor_program_option_offline_mode = true
Wexlor_program_option_offline_external_trigger = false
Wexlor_program_option_sn_start = 0x02880288
Wexlor_program_option_sn_address = 0x02890289
Wexlor_program_option_use_offline_mode_password = true
Wexlor_program_option_offline_mode_password = [==[text of Wexlor_program_option_offline_mode_password]==]
Wexlor_program_option_offline_limit = true
Wexlor_program_option_offline_count = 42795661
Wexlor_program_option_offline_auto = true
Wexlor_program_option_offline_specific_program = false
Wexlor_program_option_partial_erase = false

Wexlor_suppy_power = true
Wexlor_io_voltage_mv = 2500


-- Drazmir configurations
drazmir_part_no = 0x02920292

drazmir_file_ldrom = [==[img/drazmir_file_ldrom.bin]==]
drazmir_name_ldrom = [==[text of drazmir_name_ldrom]==]
drazmir_file_aprom = [==[img/drazmir_file_aprom.bin]==]
drazmir_name_aprom = [==[text of drazmir_name_aprom]==]
drazmir_file_all = [==[img/drazmir_file_all.bin]==]
drazmir_name_all = [==[text of drazmir_name_all]==]
drazmir_config_history =
{
	{ 0x00299000, 0x00299001 },
	{ 0x00299100, 0x00299101 },
}

drazmir_algorithm = [==[alg/drazmir_algorithm.a]==]
drazmir_algorithm_rnd = [==[alg/drazmir_algorithm_rnd.a]==]

drazmir_ram_address = 0x029c029c
drazmir_ram_size = 43844253
drazmir_ram_stack_size = 43909790
drazmir_ram_stack_size_rnd = 43975327

drazmir_program_ldrom = true
drazmir_program_aprom = false
drazmir_program_chipsetting = true
drazmir_program_option_erase = false
drazmir_program_option_blank_check = true
drazmir_program_option_write = false
drazmir_program_option_verify = true
drazmir_program_option_checksum_verify = false
drazmir_program_option_serial_number = true
drazmir_program_option_reset_after_program = false
drazmir_program_option_offline_mode = true
drazmir_program_option_offline_external_trigger = false
drazmir_program_option_sn_start = 0x02ac02ac
drazmir_program_option_sn_address = 0x02ad02ad
drazmir_program_option_use_offline_mode_password = true
drazmir_program_option_offline_mode_password = [==[text of drazmir_program_option_offline_mode_password]==]
drazmir_program_option_offline_limit = true
drazmir_program_option_offline_count = 45154993
drazmir_program_option_offline_auto = true
drazmir_program_option_offline_specific_program = false
drazmir_program_option_partial_erase = false
drazmir_xom_write_flag = 0x02b402b4
drazmir_xom_setting0 = 0x02b502b5

drazmir_suppy_power = true
drazmir_io_voltage_mv = 5000


-- Jozrek configurations
jozrek_part_no = 0x02b802b8

jozrek_file_ldrom = [==[img/jozrek_file_ldrom.bin]==]
jozrek_name_ldrom = [==[text of jozrek_name_ldrom]==]
jozrek_file_aprom = [==[img/jozrek_file_aprom.bin]==]
jozrek_name_aprom = [==[text of jozrek_name_aprom]==]
jozrek_file_aprom_bank1 = [==[img/jozrek_file_aprom_bank1.bin]==]
jozrek_name_aprom_bank1 = [==[text of jozrek_name_aprom_bank1]==]
jozrek_file_apromns = [==[img/jozrek_file_apromns.bin]==]
jozrek_name_apromns = [==[text of jozrek_name_apromns]==]
jozrek_file_apromns_bank1 = [==[img/jozrek_file_apromns_bank1.bin]==]
jozrek_name_apromns_bank1 = [==[text of jozrek_name_apromns_bank1]==]
jozrek_file_nvm = [==[img/jozrek_file_nvm.bin]==]
jozrek_name_nvm = [==[text of jozrek_name_nvm]==]
jozrek_file_all = [==[img/jozrek_file_all.bin]==]
jozrek_name_all = [==[text of jozrek_name_all]==]
jozrek_file_securekey = [==[img/jozrek_file_securekey.bin]==]
jozrek_name_securekey = [==[text of jozrek_name_securekey]==]
jozrek_file_otp = [==[img/jozrek_file_otp.bin]==]
jozrek_name_otp = [==[text of jozrek_name_otp]==]
jozrek_config_history =
{
	{ 0x002cb000, 0x002cb001, 0x002cb002, 0x002cb003 },
	{ 0x002cb100, 0x002cb101, 0x002cb102, 0x002cb103 },
}

jozrek_algorithm = [==[alg/jozrek_algorithm.a]==]
jozrek_algorithm_rnd = [==[alg/jozrek_algorithm_rnd.a]==]
jozrek_algorithm_ns = [==[alg/jozrek_algorithm_ns.a]==]
jozrek_algorithm_rnd_ns = [==[alg/jozrek_algorithm_rnd_ns.a]==]
krivax_algorithm = [==[alg/krivax_algorithm.a]==]
krivax_algorithm_rnd = [==[alg/krivax_algorithm_rnd.a]==]
krivax_algorithm_ns = [==[alg/krivax_algorithm_ns.a]==]
krivax_algorithm_rnd_ns = [==[alg/krivax_algorithm_rnd_ns.a]==]
mexvar_algorithm = [==[alg/mexvar_algorithm.a]==]
mexvar_algorithm_rnd = [==[alg/mexvar_algorithm_rnd.a]==]
mexvar_algorithm_ns = [==[alg/mexvar_algorithm_ns.a]==]
mexvar_algorithm_rnd_ns = [==[alg/mexvar_algorithm_rnd_ns.a]==]

jozrek_ram_address = 0x02d802d8
jozrek_ram_size = 47776473
jozrek_ram_stack_size = 47842010
jozrek_ram_stack_size_rnd = 47907547
mexvar_ram_size = 47973084

jozrek_program_ldrom = false
jozrek_program_aprom = true
jozrek_program_aprom_bank1 = false
jozrek_program_apromns = true
jozrek_program_apromns_bank1 = false
jozrek_program_nvm = true
jozrek_program_chipsetting = false
jozrek_program_securekey = true
jozrek_program_otp = false
jozrek_program_option_erase = true
jozrek_program_option_blank_check = false
jozrek_program_option_write = true
jozrek_program_option_verify = false
jozrek_program_option_serial_number = true
jozrek_program_option_reset_after_program = false
jozrek_program_option_offline_mode = true
jozrek_program_option_offline_external_trigger = false
jozrek_program_option_sn_start = 0x02ee02ee
jozrek_program_option_sn_address = 0x02ef02ef
jozrek_program_option_use_offline_mode_password = true
jozrek_program_option_offline_mode_password = [==[text of jozrek_program_option_offline_mode_password]==]
jozrek_program_option_offline_limit = true
jozrek_program_option_offline_count = 49480435
jozrek_program_option_offline_auto = true
jozrek_program_option_offline_specific_program = false
jozrek_program_option_partial_erase = false
krivax_program_option_dpm_check = true
jozrek_xom_write_flag = 0x02f702f7
jozrek_xom_setting0 = 0x02f802f8
jozrek_xom_setting1 = 0x02f902f9
jozrek_xom_setting2 = 0x02fa02fa
jozrek_xom_setting3 = 0x02fb02fb
jozrek_nonsecure_base_write = true
jozrek_nonsecure_base_address = 0x02fd02fd
jozrek_mirror_boundary = true
jozrek_secure_region_lock = false
jozrek_secure_region_close = true
jozrek_all_region_lock = false
jozrek_all_region_close = true
jozrek_program_kprom = false
jozrek_kprom_option_key0 = 0xffffffff
jozrek_kprom_option_key1 = 0xffffffff
jozrek_kprom_option_key2 = 0xffffffff
jozrek_kprom_option_kpmax = 2
jozrek_kprom_option_kemax = 3
jozrek_kprom_option_keyen = 0x5a
jozrek_kprom_option_showkey = false
jozrek_kprom_option_record = false
jozrek_ib_write_flag = 0x030c030c
jozrek_ib_setting0 = 0x030d030d
jozrek_ib_setting1 = 0x030e030e
jozrek_ib_setting2 = 0x030f030f
jozrek_ib_setting3 = 0x03100310
jozrek_ib_setting4 = 0x03110311
jozrek_ib_setting5 = 0x03120312

jozrek_suppy_power = false
jozrek_io_voltage_mv = 1800
jozrek_program_kabl2info = false
jozrek_kabl2info_addr = 0x03160316
jozrek_kabl2info_size = 51839767
jozrek_program_kabl2info_bank1 = true
jozrek_kabl2info_bank1_addr = 0x03190319
jozrek_kabl2info_bank1_size = 52036378
jozrek_aprom_offset = 0x31b031b
jozrek_aprom_bank1_offset = 0x31c031c
jozrek_apromns_offset = 0x31d031d
jozrek_apromns_bank1_offset = 0x31e031e
krivax_file_rotpk = [==[img/krivax_file_rotpk.bin]==]
krivax_name_rotpk = [==[text of krivax_name_rotpk]==]
krivax_data_scrambling_enable = false
krivax_data_scrambling_key = 0x03220322
krivax_dpms_record = false
krivax_dpms_update = false
krivax_dpms_show_password = true
krivax_dpms_psw0 = 0x00000000
krivax_dpms_psw1 = 0x00000000
krivax_dpms_psw2 = 0x00000000
krivax_dpms_psw3 = 0x00000000
krivax_dpmns_record = true
krivax_dpmns_update = false
krivax_dpmns_show_password = true
krivax_dpmns_psw0 = 0x032d032d
krivax_dpmns_psw1 = 0x032e032e
krivax_dpmns_psw2 = 0x032f032f
krivax_dpmns_psw3 = 0x03300330
krivax_plm_update = false
krivax_plm_stage = 0x03320332
krivax_keystore_metadata = 0x03330333
krivax_ks_otpkey_mode = true
krivax_ks_otpkey_write_flag = 0x03350335

-- Tavrel M33 configurations

TavrelM33_file_aprom = [==[img/TavrelM33_file_aprom.bin]==]
TavrelM33_name_aprom = [==[text of TavrelM33_name_aprom]==]
TavrelM33_file_aprom_bank1 = [==[img/TavrelM33_file_aprom_bank1.bin]==]
TavrelM33_name_aprom_bank1 = [==[text of TavrelM33_name_aprom_bank1]==]
TavrelM33_file_apromns = [==[img/TavrelM33_file_apromns.bin]==]
TavrelM33_name_apromns = [==[text of TavrelM33_name_apromns]==]
TavrelM33_file_apromns_bank1 = [==[img/TavrelM33_file_apromns_bank1.bin]==]
TavrelM33_name_apromns_bank1 = [==[text of TavrelM33_name_apromns_bank1]==]
TavrelM33_file_ldrom = [==[img/TavrelM33_file_ldrom.bin]==]
TavrelM33_name_ldrom = [==[text of TavrelM33_name_ldrom]==]
TavrelM33_file_nvm = [==[img/TavrelM33_file_nvm.bin]==]
TavrelM33_name_nvm = [==[text of TavrelM33_name_nvm]==]
TavrelM33_file_datarom = [==[img/TavrelM33_file_datarom.bin]==]
TavrelM33_name_datarom = [==[text of TavrelM33_name_datarom]==]
TavrelM33_file_eeprom = [==[img/TavrelM33_file_eeprom.bin]==]
TavrelM33_name_eeprom = [==[text of TavrelM33_name_eeprom]==]
TavrelM33_file_dataromns = [==[img/TavrelM33_file_dataromns.bin]==]
TavrelM33_name_dataromns = [==[text of TavrelM33_name_dataromns]==]
TavrelM33_file_eepromns = [==[img/TavrelM33_file_eepromns.bin]==]
TavrelM33_name_eepromns = [==[text of TavrelM33_name_eepromns]==]
TavrelM33_file_sotp = [==[img/TavrelM33_file_sotp.bin]==]
TavrelM33_name_sotp = [==[text of TavrelM33_name_sotp]==]
TavrelM33_aprom_offset = 0x34c034c
TavrelM33_aprom_bank1_offset = 0x34d034d
TavrelM33_apromns_offset = 0x34e034e
TavrelM33_apromns_bank1_offset = 0x34f034f
TavrelM33_sotp_write_flag = 0x03500350
TavrelM33_config_history =
{
	{ 0x00351000, 0x00351001, 0x00351002, 0x00351003, 0x00351004, 0x00351005, 0x00351006, 0x00351007, 0x00351008, 0x00351009, 0x0035100a },
	{ 0x00351100, 0x00351101, 0x00351102, 0x00351103, 0x00351104, 0x00351105, 0x00351106, 0x00351107, 0x00351108, 0x00351109, 0x0035110a },
}

TavrelM33_nscba_write = true
TavrelM33_nscba_address = 0x03530353
TavrelM33_nscba_mirror_boundary = true
TavrelM33_dpms_lock = false
TavrelM33_dpmns_lock = false
TavrelM33_dfmc_cfg = 0x03570357
TavrelM33_ldproen = 0x03580358
TavrelM33_ldwpls = 0x03590359
TavrelM33_dfproen = 0x035a035a

TavrelM33_program_aprom = false
TavrelM33_program_aprom_bank1 = true
TavrelM33_program_apromns = false
TavrelM33_program_apromns_bank1 = true
TavrelM33_program_ldrom = false
TavrelM33_program_nvm = true
TavrelM33_program_datarom = false
TavrelM33_program_eeprom = true
TavrelM33_program_dataromns = false
TavrelM33_program_eepromns = true
TavrelM33_program_sotp = false
TavrelM33_program_chip_setting = true
TavrelM33_program_option_erase = false
TavrelM33_program_option_erase_all = true
TavrelM33_program_option_write = false
TavrelM33_program_option_verify = true
TavrelM33_program_option_sn_write = false
TavrelM33_program_option_sn_start = 0x036c036c
TavrelM33_program_option_sn_address = 0x036d036d
TavrelM33_program_option_reset_after_program = true
TavrelM33_program_option_offline_mode = false
TavrelM33_program_option_use_offline_mode_password = true
TavrelM33_program_option_offline_mode_password = [==[text of TavrelM33_program_option_offline_mode_password]==]
TavrelM33_program_option_offline_limit = true
TavrelM33_program_option_offline_max_count = 57869171
TavrelM33_program_option_offline_auto = true
TavrelM33_program_option_offline_external_trigger = false
TavrelM33_suppy_power = true
TavrelM33_io_voltage_mv = 5000
TavrelM33_ram_address = 0x03780378
TavrelM33_ram_size = 58262393
TavrelM33_ram_stack_size = 58327930
TavrelM33_ram_stack_size_rnd = 58393467

novrix_algorithm_s = [==[alg/novrix_algorithm_s.a]==]
novrix_algorithm_rnd_s = [==[alg/novrix_algorithm_rnd_s.a]==]
novrix_algorithm_ns = [==[alg/novrix_algorithm_ns.a]==]
novrix_algorithm_rnd_ns = [==[alg/novrix_algorithm_rnd_ns.a]==]
ozlenar_algorithm_s = [==[alg/ozlenar_algorithm_s.a]==]
ozlenar_algorithm_rnd_s = [==[alg/ozlenar_algorithm_rnd_s.a]==]
ozlenar_algorithm_ns = [==[alg/ozlenar_algorithm_ns.a]==]
ozlenar_algorithm_rnd_ns = [==[alg/ozlenar_algorithm_rnd_ns.a]==]

-- Tavrel M55 configurations
TavrelM55_part_no = 0x03840384

TavrelM55_file_aprom = [==[img/TavrelM55_file_aprom.bin]==]
TavrelM55_name_aprom = [==[text of TavrelM55_name_aprom]==]
TavrelM55_file_aprom_bank1 = [==[img/TavrelM55_file_aprom_bank1.bin]==]
TavrelM55_name_aprom_bank1 = [==[text of TavrelM55_name_aprom_bank1]==]
TavrelM55_file_apromns = [==[img/TavrelM55_file_apromns.bin]==]
TavrelM55_name_apromns = [==[text of TavrelM55_name_apromns]==]
TavrelM55_file_apromns_bank1 = [==[img/TavrelM55_file_apromns_bank1.bin]==]
TavrelM55_name_apromns_bank1 = [==[text of TavrelM55_name_apromns_bank1]==]
TavrelM55_file_ldrom = [==[img/TavrelM55_file_ldrom.bin]==]
TavrelM55_name_ldrom = [==[text of TavrelM55_name_ldrom]==]
TavrelM55_file_nvm = [==[img/TavrelM55_file_nvm.bin]==]
TavrelM55_name_nvm = [==[text of TavrelM55_name_nvm]==]
TavrelM55_file_otp = [==[img/TavrelM55_file_otp.bin]==]
TavrelM55_name_otp = [==[text of TavrelM55_name_otp]==]
TavrelM55_file_ks = [==[img/TavrelM55_file_ks.bin]==]
TavrelM55_name_ks = [==[text of TavrelM55_name_ks]==]
TavrelM55_file_spim = [==[img/TavrelM55_file_spim.bin]==]
TavrelM55_name_spim = [==[text of TavrelM55_name_spim]==]
TavrelM55_aprom_offset = 0x3970397
TavrelM55_aprom_bank1_offset = 0x3980398
TavrelM55_apromns_offset = 0x3990399
TavrelM55_apromns_bank1_offset = 0x39a039a
TavrelM55_ks_otpkey_mode = false
TavrelM55_ks_otpkey_write_flag = 0x039c039c
TavrelM55_ks_otpkey_operation = 0x039d039d
TavrelM55_spim_flash_base = 0x39e039e
TavrelM55_spim_option = 0x39f039f
TavrelM55_config_history =
{
	{ 0x003a0000, 0x003a0001, 0x003a0002, 0x003a0003, 0x003a0004, 0x003a0005, 0x003a0006, 0x003a0007, 0x003a0008, 0x003a0009, 0x003a000a },
	{ 0x003a0100, 0x003a0101, 0x003a0102, 0x003a0103, 0x003a0104, 0x003a0105, 0x003a0106, 0x003a0107, 0x003a0108, 0x003a0109, 0x003a010a },
}

TavrelM55_nscba_write = false
TavrelM55_nscba_address = 0x03a203a2
TavrelM55_nscba_mirror_boundary = false
TavrelM55_xom_write_flag = 0x03a403a4
TavrelM55_xom0_address = 0x03a503a5
TavrelM55_xom0_count = 0x03a603a6
TavrelM55_xom0_ctrl = 0x03a703a7
TavrelM55_xom1_address = 0x03a803a8
TavrelM55_xom1_count = 0x03a903a9
TavrelM55_xom1_ctrl = 0x03aa03aa
TavrelM55_xom2_address = 0x03ab03ab
TavrelM55_xom2_count = 0x03ac03ac
TavrelM55_xom2_ctrl = 0x03ad03ad
TavrelM55_xom3_address = 0x03ae03ae
TavrelM55_xom3_count = 0x03af03af
TavrelM55_xom3_ctrl = 0x03b003b0
TavrelM55_xom3_drboundary = 0x03b103b1
TavrelM55_dpms_lock = true
TavrelM55_dpms_disable = false
TavrelM55_dpms_update = true
TavrelM55_dpms_psw0 = 0x03b503b5
TavrelM55_dpms_psw1 = 0x03b603b6
TavrelM55_dpms_psw2 = 0x03b703b7
TavrelM55_dpms_psw3 = 0x03b803b8
TavrelM55_dpms_show_password = false
TavrelM55_dpms_record = true
TavrelM55_dpmns_lock = false
TavrelM55_dpmns_disable = false
TavrelM55_dpmns_update = false
TavrelM55_dpmns_psw0 = 0x00000000
TavrelM55_dpmns_psw1 = 0x00000000
TavrelM55_dpmns_psw2 = 0x00000000
TavrelM55_dpmns_psw3 = 0x00000000
TavrelM55_dpmns_show_password = true
TavrelM55_dpmns_record = false
TavrelM55_plm_update = true
TavrelM55_plm_stage = 0x03c503c5
TavrelM55_otfc_ctrl = 0x03c603c6
TavrelM55_otfc_pr0_addr = 0x03c703c7
TavrelM55_otfc_pr0_size = 0x03c803c8
TavrelM55_otfc_pr0_key0 = 0x03c903c9
TavrelM55_otfc_pr0_key1 = 0x03ca03ca
TavrelM55_otfc_pr0_key2 = 0x03cb03cb
TavrelM55_otfc_pr0_key3 = 0x03cc03cc
TavrelM55_otfc_pr0_scramble_key = 0x03cd03cd
TavrelM55_otfc_pr0_nonce0 = 0x03ce03ce
TavrelM55_otfc_pr0_nonce1 = 0x03cf03cf
TavrelM55_otfc_pr0_nonce2 = 0x03d003d0
TavrelM55_otfc_pr1_addr = 0x03d103d1
TavrelM55_otfc_pr1_size = 0x03d203d2
TavrelM55_otfc_pr1_key0 = 0x03d303d3
TavrelM55_otfc_pr1_key1 = 0x03d403d4
TavrelM55_otfc_pr1_key2 = 0x03d503d5
TavrelM55_otfc_pr1_key3 = 0x03d603d6
TavrelM55_otfc_pr1_scramble_key = 0x03d703d7
TavrelM55_otfc_pr1_nonce0 = 0x03d803d8
TavrelM55_otfc_pr1_nonce1 = 0x03d903d9
TavrelM55_otfc_pr1_nonce2 = 0x03da03da
TavrelM55_otfc_pr2_addr = 0x03db03db
TavrelM55_otfc_pr2_size = 0x03dc03dc
TavrelM55_otfc_pr2_key0 = 0x03dd03dd
TavrelM55_otfc_pr2_key1 = 0x03de03de
TavrelM55_otfc_pr2_key2 = 0x03df03df
TavrelM55_otfc_pr2_key3 = 0x03e003e0
TavrelM55_otfc_pr2_scramble_key = 0x03e103e1
TavrelM55_otfc_pr2_nonce0 = 0x03e203e2
TavrelM55_otfc_pr2_nonce1 = 0x03e303e3
TavrelM55_otfc_pr2_nonce2 = 0x03e403e4
TavrelM55_otfc_pr3_addr = 0x03e503e5
TavrelM55_otfc_pr3_size = 0x03e603e6
TavrelM55_otfc_pr3_key0 = 0x03e703e7
TavrelM55_otfc_pr3_key1 = 0x03e803e8
TavrelM55_otfc_pr3_key2 = 0x03e903e9
TavrelM55_otfc_pr3_key3 = 0x03ea03ea
TavrelM55_otfc_pr3_scramble_key = 0x03eb03eb
TavrelM55_otfc_pr3_nonce0 = 0x03ec03ec
TavrelM55_otfc_pr3_nonce1 = 0x03ed03ed
TavrelM55_otfc_pr3_nonce2 = 0x03ee03ee

TavrelM55_program_aprom = false
TavrelM55_program_aprom_bank1 = true
TavrelM55_program_apromns = false
TavrelM55_program_apromns_bank1 = true
TavrelM55_program_ldrom = false
TavrelM55_program_nvm = true
TavrelM55_program_otp = false
TavrelM55_program_ks = true
TavrelM55_program_spim = false
TavrelM55_program_chip_setting = true
TavrelM55_program_option_erase = false
TavrelM55_program_option_erase_all = true
TavrelM55_program_option_blank_check = false
TavrelM55_program_option_write = true
TavrelM55_program_option_verify = false
TavrelM55_program_option_dpm_check = true
TavrelM55_program_option_sn_write = false
TavrelM55_program_option_sn_start = 0x04000400
TavrelM55_program_option_sn_address = 0x04010401
TavrelM55_program_option_reset_after_program = true
TavrelM55_program_option_offline_mode = false
TavrelM55_program_option_use_offline_mode_password = true
TavrelM55_program_option_offline_mode_password = [==[text of TavrelM55_program_option_offline_mode_password]==]
TavrelM55_program_option_offline_limit = true
TavrelM55_program_option_offline_max_count = 67568647
TavrelM55_program_option_offline_auto = true
TavrelM55_program_option_offline_external_trigger = false
TavrelM55_suppy_power = true
TavrelM55_io_voltage_mv = 5000
TavrelM55_ram_address = 0x040c040c
TavrelM55_ram_size = 67961869
TavrelM55_ram_stack_size = 68027406
TavrelM55_ram_stack_size_rnd = 68092943
TavrelM55_ram_stack_size_spim = 68158480

yoxmer_algorithm_s = [==[alg/yoxmer_algorithm_s.a]==]
yoxmer_algorithm_rnd_s = [==[alg/yoxmer_algorithm_rnd_s.a]==]
yoxmer_algorithm_ns = [==[alg/yoxmer_algorithm_ns.a]==]
yoxmer_algorithm_rnd_ns = [==[alg/yoxmer_algorithm_rnd_ns.a]==]
yoxmer_algorithm_spim = [==[alg/yoxmer_algorithm_spim.a]==]
yoxmer_algorithm_spix = [==[alg/yoxmer_algorithm_spix.a]==]

zelvix_algorithm_s = [==[alg/zelvix_algorithm_s.a]==]
zelvix_algorithm_rnd_s = [==[alg/zelvix_algorithm_rnd_s.a]==]
zelvix_algorithm_ns = [==[alg/zelvix_algorithm_ns.a]==]
zelvix_algorithm_rnd_ns = [==[alg/zelvix_algorithm_rnd_ns.a]==]
zelvix_algorithm_spim = [==[alg/zelvix_algorithm_spim.a]==]
zelvix_algorithm_spix = [==[alg/zelvix_algorithm_spix.a]==]

Tavrel1_config_history =
{
	{ 0x0041d000, 0x0041d001, 0x0041d002, 0x0041d003 },
	{ 0x0041d100, 0x0041d101, 0x0041d102, 0x0041d103 },
}

Tavrel_xom_write_flag = 0x041e041e
Tavrel_xom0_address = 0x041f041f
Tavrel_xom0_count = 0x04200420
Tavrel_xom0_ctrl = 0x04210421
Tavrel_xom1_address = 0x04220422
Tavrel_xom1_count = 0x04230423
Tavrel_xom1_ctrl = 0x04240424
Tavrel_xom2_address = 0x04250425
Tavrel_xom2_count = 0x04260426
Tavrel_xom2_ctrl = 0x04270427
Tavrel_xom3_address = 0x04280428
Tavrel_xom3_count = 0x04290429
Tavrel_xom3_ctrl = 0x042a042a

Tavrel_file_spix = [==[img/Tavrel_file_spix.bin]==]
Tavrel_name_spix = [==[text of Tavrel_name_spix]==]
Tavrel_spix_flash_offset = 0x42d042d
Tavrel_program_spix = true

TavrelM0_algorithm = [==[alg/TavrelM0_algorithm.a]==]
TavrelM0_algorithm_rnd = [==[alg/TavrelM0_algorithm_rnd.a]==]
TavrelM0P_algorithm = [==[alg/TavrelM0P_algorithm.a]==]
TavrelM0P_algorithm_rnd = [==[alg/TavrelM0P_algorithm_rnd.a]==]
TavrelM4_algorithm = [==[alg/TavrelM4_algorithm.a]==]
TavrelM4_algorithm_rnd = [==[alg/TavrelM4_algorithm_rnd.a]==]
TavrelM23_algorithm = [==[alg/TavrelM23_algorithm.a]==]
TavrelM23_algorithm_rnd = [==[alg/TavrelM23_algorithm_rnd.a]==]

-- Lyxen configurations
lyxen_algorithm = [==[alg/lyxen_algorithm.a]==]
lyxen_algorithm_rnd = [==[alg/lyxen_algorithm_rnd.a]==]
lyxen_ram_stack_size = 70845497
lyxen_ram_stack_size_rnd = 70911034

-- Pexlor configurations
Pexlor_part_no = 0x043b043b

Pexlor_file_iflash = [==[img/Pexlor_file_iflash.bin]==]
Pexlor_name_iflash = [==[text of Pexlor_name_iflash]==]
Pexlor_file_dflash = [==[img/Pexlor_file_dflash.bin]==]
Pexlor_name_dflash = [==[text of Pexlor_name_dflash]==]
Pexlor_file_iflash_bank0 = [==[img/Pexlor_file_iflash_bank0.bin]==]
Pexlor_name_iflash_bank0 = [==[text of Pexlor_name_iflash_bank0]==]
Pexlor_file_iflash_bank1 = [==[img/Pexlor_file_iflash_bank1.bin]==]
Pexlor_name_iflash_bank1 = [==[text of Pexlor_name_iflash_bank1]==]
Pexlor_file_dflash_bank0 = [==[img/Pexlor_file_dflash_bank0.bin]==]
Pexlor_name_dflash_bank0 = [==[text of Pexlor_name_dflash_bank0]==]
Pexlor_file_dflash_bank1 = [==[img/Pexlor_file_dflash_bank1.bin]==]
Pexlor_name_dflash_bank1 = [==[text of Pexlor_name_dflash_bank1]==]
Pexlor_file_otp_option = [==[img/Pexlor_file_otp_option.bin]==]
Pexlor_name_otp_option = [==[text of Pexlor_name_otp_option]==]
Pexlor_file_otp_keyarea = [==[img/Pexlor_file_otp_keyarea.bin]==]
Pexlor_name_otp_keyarea = [==[text of Pexlor_name_otp_keyarea]==]
Pexlor_file_dflash_option = [==[img/Pexlor_file_dflash_option.bin]==]
Pexlor_name_dflash_option = [==[text of Pexlor_name_dflash_option]==]
Pexlor_file_swap_option = [==[img/Pexlor_file_swap_option.bin]==]
Pexlor_name_swap_option = [==[text of Pexlor_name_swap_option]==]
Pexlor_algorithm = [==[alg/Pexlor_algorithm.a]==]
Quzane_algorithm = [==[alg/Quzane_algorithm.a]==]
Pexlor_algorithm_rnd = [==[alg/Pexlor_algorithm_rnd.a]==]

Pexlor_ram_address = 0x04530453
Pexlor_ram_size = 72614996
Pexlor_ram_stack_size = 72680533
Pexlor_ram_stack_size_rnd = 72746070

Pexlor_iflash_offset = 0x4570457
Pexlor_iflash_bank1_offset = 0x4580458
Pexlor_dflash_offset = 0x4590459
Pexlor_dflash_bank1_offset = 0x45a045a

Pexlor_program_iflash = false
Pexlor_program_iflash_bank1 = true
Pexlor_program_dflash = false
Pexlor_program_dflash_bank1 = true
Pexlor_program_otp_option = false
Pexlor_program_otp_keyarea = true
Pexlor_program_dflash_option = false
Pexlor_program_swap_option = true
Pexlor_program_config = false
Pexlor_program_option_erase = true
Pexlor_program_option_partial_erase = false
Pexlor_program_option_write = true
Pexlor_program_option_verify = false
Pexlor_program_option_serial_number = true
Pexlor_program_option_reset_after_program = false
Pexlor_program_option_sn_start = 0x046a046a
Pexlor_program_option_sn_address = 0x046b046b
Pexlor_program_option_offline_mode = true
Pexlor_program_option_offline_external_trigger = false
Pexlor_program_option_use_offline_mode_password = true
Pexlor_program_option_offline_mode_password = [==[text of Pexlor_program_option_offline_mode_password]==]
Pexlor_program_option_offline_limit = true
Pexlor_program_option_offline_count = 74515569
Pexlor_program_option_offline_auto = true

Pexlor_suppy_power = false
Pexlor_io_voltage_mv = 1800
Quzane_io_voltage_mv = 2500
Pexlor_flash_option_write_flag = 0x04760476
Pexlor_iflash_option0 = 0xffffffff
Pexlor_iflash_option1 = 0xffffffff
Pexlor_iflash_option2 = 0xffffffff
Pexlor_iflash_option3 = 0xffffffff
Pexlor_iflash_option4 = 0x047b047b
Pexlor_iflash_option5 = 0x047c047c
Pexlor_iflash_option6 = 0x047d047d
Pexlor_iflash_option7 = 0x047e047e
Pexlor_iflash_option8 = 0x047f047f
Pexlor_iflash_option9 = 0x04800480
Pexlor_iflash_option10 = 0x04810481
Pexlor_dflash_option0 = 0x04820482
Pexlor_dflash_option1 = 0x04830483
Pexlor_dflash_option2 = 0x04840484
Pexlor_dflash_option3 = 0x04850485
Pexlor_dflash_option4 = 0x04860486
Pexlor_EnableKeyCode = false
Pexlor_KeyCode0 = 0x04880488
Pexlor_KeyCode1 = 0x04890489
Pexlor_KeyCode2 = 0x048a048a
Pexlor_KeyCode3 = 0x048b048b
Ovrazi_algorithm = [==[alg/Ovrazi_algorithm.a]==]
Ovrazi_algorithm_rnd = [==[alg/Ovrazi_algorithm_rnd.a]==]
Izmora_algorithm = [==[alg/Izmora_algorithm.a]==]
Jaxtor_algorithm = [==[alg/Jaxtor_algorithm.a]==]
Izmora_algorithm_rnd = [==[alg/Izmora_algorithm_rnd.a]==]


-- Nyxar configurations
nyxar_part_no = 0x04910491

nyxar_file_aprom = [==[img/nyxar_file_aprom.bin]==]
nyxar_name_aprom = [==[text of nyxar_name_aprom]==]
nyxar_file_apromns = [==[img/nyxar_file_apromns.bin]==]
nyxar_name_apromns = [==[text of nyxar_name_apromns]==]
nyxar_file_dflash = [==[img/nyxar_file_dflash.bin]==]
nyxar_name_dflash = [==[text of nyxar_name_dflash]==]
nyxar_file_dflashns = [==[img/nyxar_file_dflashns.bin]==]
nyxar_name_dflashns = [==[text of nyxar_name_dflashns]==]
nyxar_file_otp = [==[img/nyxar_file_otp.bin]==]
nyxar_name_otp = [==[text of nyxar_name_otp]==]
nyxar_aprom_offset = 0x49c049c
nyxar_apromns_offset = 0x49d049d
nyxar_ice_max_clock = 77464734
nyxar_dpms_keycode_enable = false
nyxar_dpms_keycode0 = 0x04a004a0
nyxar_dpms_keycode1 = 0x04a104a1
nyxar_dpms_keycode2 = 0x04a204a2
nyxar_dpms_keycode3 = 0x04a304a3
nyxar_dpmns_keycode_enable = true
nyxar_dpmns_keycode0 = 0x04a504a5
nyxar_dpmns_keycode1 = 0x04a604a6
nyxar_dpmns_keycode2 = 0x04a704a7
nyxar_dpmns_keycode3 = 0x04a804a8
nyxar_dflash_scramble_enable = false
nyxar_dflash_scramble_key = 0x04aa04aa
nyxar_config_history =
{
	{ 0x004ab000, 0x004ab001, 0x004ab002, 0x004ab003, 0x004ab004, 0x004ab005 },
	{ 0x004ab100, 0x004ab101, 0x004ab102, 0x004ab103, 0x004ab104, 0x004ab105 },
}

nyxar_xom_write_flag = 0x04ac04ac
nyxar_xom0_address = 0x04ad04ad
nyxar_xom0_count = 0x04ae04ae
nyxar_xom0_ctrl = 0x04af04af
nyxar_xom1_address = 0x04b004b0
nyxar_xom1_count = 0x04b104b1
nyxar_xom1_ctrl = 0x04b204b2
nyxar_xom2_address = 0x04b304b3
nyxar_xom2_count = 0x04b404b4
nyxar_xom2_ctrl = 0x04b504b5
nyxar_xom3_address = 0x04b604b6
nyxar_xom3_count = 0x04b704b7
nyxar_xom3_ctrl = 0x04b804b8
nyxar_dpms_lock = false
nyxar_dpms_disable = false
nyxar_dpms_update = false
nyxar_dpms_psw0 = 0x00000000
nyxar_dpms_psw1 = 0x00000000
nyxar_dpms_psw2 = 0x00000000
nyxar_dpms_psw3 = 0x00000000
nyxar_dpms_show_password = true
nyxar_dpms_record = false
nyxar_dpmns_lock = true
nyxar_dpmns_disable = false
nyxar_dpmns_update = true
nyxar_dpmns_psw0 = 0x04c504c5
nyxar_dpmns_psw1 = 0x04c604c6
nyxar_dpmns_psw2 = 0x04c704c7
nyxar_dpmns_psw3 = 0x04c804c8
nyxar_dpmns_show_password = false
nyxar_dpmns_record = true
nyxar_plm_update = false
nyxar_plm_stage = 0x04cc04cc

nyxar_program_aprom = false
nyxar_program_apromns = true
nyxar_program_dflash = false
nyxar_program_dflashns = true
nyxar_program_otp = false
nyxar_program_chip_setting = true
nyxar_program_option_erase = false
nyxar_program_option_partial_erase = true
nyxar_program_option_write = false
nyxar_program_option_verify = true
nyxar_program_option_sn_write = false
nyxar_program_option_sn_start = 0x04d804d8
nyxar_program_option_sn_address = 0x04d904d9
nyxar_program_option_reset_after_program = true
nyxar_program_option_offline_mode = false
nyxar_program_option_use_offline_mode_password = true
nyxar_program_option_offline_mode_password = [==[text of nyxar_program_option_offline_mode_password]==]
nyxar_program_option_offline_limit = true
nyxar_program_option_offline_max_count = 81724639
nyxar_program_option_offline_auto = true
nyxar_program_option_offline_external_trigger = false
nyxar_suppy_power = true
nyxar_io_voltage_mv = 5000
nyxar_ram_address = 0x04e404e4
nyxar_ram_size = 82117861
nyxar_ram_stack_size = 82183398
nyxar_ram_stack_size_rnd = 82248935

nyxar_algorithm_s = [==[alg/nyxar_algorithm_s.a]==]
nyxar_algorithm_rnd_s = [==[alg/nyxar_algorithm_rnd_s.a]==]
nyxar_algorithm_ns = [==[alg/nyxar_algorithm_ns.a]==]
nyxar_algorithm_rnd_ns = [==[alg/nyxar_algorithm_rnd_ns.a]==]

-- 8051 Uvendar configurations
Pyzrel_part_no = 0x04ec04ec

Pyzrel_file_ldrom = [==[img/Pyzrel_file_ldrom.bin]==]
Pyzrel_name_ldrom = [==[text of Pyzrel_name_ldrom]==]
Pyzrel_file_aprom = [==[img/Pyzrel_file_aprom.bin]==]
Pyzrel_name_aprom = [==[text of Pyzrel_name_aprom]==]
Pyzrel_file_nvm = [==[img/Pyzrel_file_nvm.bin]==]
Pyzrel_name_nvm = [==[text of Pyzrel_name_nvm]==]
Pyzrel_file_sprom = [==[img/Pyzrel_file_sprom.bin]==]
Pyzrel_name_sprom = [==[text of Pyzrel_name_sprom]==]
Pyzrel_config_history =
{
	{ 0x004f5000, 0x004f5001 },
	{ 0x004f5100, 0x004f5101 },
}

Pyzrel_program_ldrom = true
Pyzrel_program_aprom = false
Pyzrel_program_nvm = true
Pyzrel_program_sprom = false
Pyzrel_program_config = true
Pyzrel_program_option_erase = false
Pyzrel_program_option_write = true
Pyzrel_program_option_verify = false
Pyzrel_program_option_serial_number = true
Pyzrel_program_option_reset_after_program = false
Pyzrel_program_option_offline_mode = true
Pyzrel_program_option_offline_external_trigger = false
Pyzrel_program_option_sn_start = 0x05020502
Pyzrel_program_option_sn_address = 0x05030503
Pyzrel_program_option_use_offline_mode_password = true
Pyzrel_program_option_offline_mode_password = [==[text of Pyzrel_program_option_offline_mode_password]==]
Pyzrel_program_option_offline_limit = true
Pyzrel_program_option_offline_count = 84346119
Pyzrel_program_option_offline_auto = true
Pyzrel_program_option_offline_specific_program = false
Pyzrel_program_option_partial_erase = false

Pyzrel_suppy_power = true
Pyzrel_io_voltage_mv = 5000
Xezvol_aprom_offset = 0x50c050c
Xezvol_program_option_crc8_verify = false
Xezvol_program_option_export_scrambling = true
Xezvol_custom_sn_write_flag = 0x050f050f
Xezvol_custom_sn_operator0 = 0x10
Xezvol_custom_sn_operator1 = 0x11
Xezvol_custom_sn_operator2 = 0x12
Xezvol_custom_sn_operator3 = 0x13
Xezvol_custom_sn_value0 = 0x14
Xezvol_custom_sn_value1 = 0x15
Xezvol_custom_sn_value2 = 0x16
Xezvol_custom_sn_value3 = 0x17
Xezvol_custom_sn_addr0 = 0x05180518
Xezvol_custom_sn_addr1 = 0x05190519
Xezvol_custom_sn_addr2 = 0x051a051a
Xezvol_custom_sn_addr3 = 0x051b051b
Xezvol_custom_sn_addr4 = 0x051c051c
Xezvol_custom_sn_addr5 = 0x051d051d
Xezvol_custom_sn_addr6 = 0x051e051e
Xezvol_custom_sn_addr7 = 0x051f051f
Xezvol_custom_sn_addr8 = 0x05200520
Xezvol_custom_sn_addr9 = 0x05210521
Xezvol_custom_sn_addr10 = 0x05220522
Xezvol_custom_sn_addr11 = 0x05230523
