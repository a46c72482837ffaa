version = 8062
update_url = [==[https://quillon.invalid/update]==]
chlog_url = [==[https://quillon.invalid/changes]==]

default_language = 0
default_chip = 0
default_displaychip = 0
default_partno_index = 0


-- Ryxvol configurations
ryxvol_part_no = 0x00000000

ryxvol_file_ldrom = [==[]==]
ryxvol_name_ldrom = [==[]==]
ryxvol_file_aprom = [==[]==]
ryxvol_name_aprom = [==[]==]
ryxvol_file_nvm = [==[]==]
ryxvol_name_nvm = [==[]==]
ryxvol_file_all = [==[]==]
ryxvol_name_all = [==[]==]
ryxvol_config_history =
{
}

ryxvol_algorithm = [==[FlashAlgorithm_Ryxvol.a]==]
ryxvol_algorithm_rnd = [==[RandAlgorithm_Ryxvol.a]==]

ryxvol_ram_address = 0x20000000
ryxvol_ram_size = 16384
ryxvol_ram_stack_size = 1024
ryxvol_ram_stack_size_rnd = 1024

ryxvol_program_ldrom = false
ryxvol_program_aprom = true
ryxvol_program_nvm = false
ryxvol_program_config = false
ryxvol_program_option_erase = true
ryxvol_program_option_blank_check = false
ryxvol_program_option_write = true
ryxvol_program_option_verify = true
ryxvol_program_option_checksum_verify = false
ryxvol_program_option_serial_number = false
ryxvol_program_option_reset_after_program = false
ryxvol_program_option_offline_mode = false
ryxvol_program_option_offline_external_trigger = false
ryxvol_program_option_sn_start = 0x00000000
ryxvol_program_option_sn_address = 0x00000000
ryxvol_program_option_use_offline_mode_password = false
ryxvol_program_option_offline_mode_password = [==[]==]
ryxvol_program_option_offline_limit = false
ryxvol_program_option_offline_count = 0
ryxvol_program_option_offline_auto = false
ryxvol_program_option_offline_specific_program = false
ryxvol_program_option_partial_erase = false

ryxvol_suppy_power = true
ryxvol_io_voltage_mv = 3300


-- Vizmar configurations
vizmar_part_no = 0x00000000

vizmar_file_ldrom = [==[]==]
vizmar_name_ldrom = [==[]==]
vizmar_file_aprom = [==[]==]
vizmar_name_aprom = [==[]==]
vizmar_file_nvm = [==[]==]
vizmar_name_nvm = [==[]==]
vizmar_file_all = [==[]==]
vizmar_name_all = [==[]==]
vizmar_config_history =
{
}

vizmar_algorithm = [==[FlashAlgorithm_Vizmar.a]==]
vizmar_algorithm_rnd = [==[RandAlgorithm_Vizmar.a]==]

vizmar_ram_address = 0x20000000
vizmar_ram_size = 16384
vizmar_ram_stack_size = 1024
vizmar_ram_stack_size_rnd = 1024

vizmar_program_ldrom = false
vizmar_program_aprom = true
vizmar_program_nvm = false
vizmar_program_config = false
vizmar_program_option_erase = true
vizmar_program_option_blank_check = false
vizmar_program_option_write = true
vizmar_program_option_verify = true
vizmar_program_option_serial_number = false
vizmar_program_option_reset_after_program = false
vizmar_program_option_offline_mode = false
vizmar_program_option_offline_external_trigger = false
vizmar_program_option_sn_start = 0x00000000
vizmar_program_option_sn_address = 0x00000000
vizmar_program_option_use_offline_mode_password = false
vizmar_program_option_offline_mode_password = [==[]==]
vizmar_program_option_offline_limit = false
vizmar_program_option_offline_count = 0
vizmar_program_option_offline_auto = false
vizmar_program_option_offline_specific_program = false
vizmar_program_option_partial_erase = false

vizmar_suppy_power = true
vizmar_io_voltage_mv = 3300


-- Wozrik configurations
Wozrik_part_no = 0x00000000

Wozrik_file_ldrom = [==[]==]
Wozrik_name_ldrom = [==[]==]
Wozrik_file_aprom = [==[]==]
Wozrik_name_aprom = [==[]==]
Wozrik_file_aprom_bank1 = [==[]==]
Wozrik_name_aprom_bank1 = [==[]==]
Wozrik_file_nvm = [==[]==]
Wozrik_name_nvm = [==[]==]
Wozrik_file_sprom = [==[]==]
Wozrik_name_sprom = [==[]==]
Wozrik_file_spi = [==[]==]
Wozrik_name_spi = [==[]==]
Wozrik_file_all = [==[]==]
Wozrik_name_all = [==[]==]
Wozrik_file_securekey = [==[]==]
Wozrik_name_securekey = [==[]==]
Wozrik_file_otp = [==[]==]
Wozrik_name_otp = [==[]==]
Wozrik_config_history =
{
}

Wozrik_algorithm = [==[FlashAlgorithm_Wozrik.a]==]
Wozrik_algorithm_spi = [==[FlashAlgorithm_Wozrik_SPI.a]==]
Wozrik_algorithm_rnd = [==[RandAlgorithm_Wozrik.a]==]

Wozrik_spi_address = 0x00000000
Wozrik_spi_size = 0x00000000
Wozrik_spi_bigendian = false

Wozrik_ram_address = 0x20000000
Wozrik_ram_size = 16384
Wozrik_ram_stack_size = 1024
Wozrik_ram_stack_size_rnd = 1024

Wozrik_program_ldrom = false
Wozrik_program_aprom = true
Wozrik_program_aprom_bank1 = false
Wozrik_program_nvm = false
Wozrik_program_sprom = false
Wozrik_program_spi = false
Wozrik_program_config = false
Wozrik_program_kprom = false
Wozrik_program_securekey = false
Wozrik_program_otp = false
Wozrik_program_chipsetting = false
Wozrik_program_option_erase = true
Wozrik_program_option_blank_check = false
Wozrik_program_option_write = true
Wozrik_program_option_disable_cipher = false
Wozrik_program_option_verify = true
Wozrik_program_option_checksum_verify = false
Wozrik_program_option_verify_spi = false
Wozrik_program_option_serial_number = false
Wozrik_program_option_reset_after_program = false
Wozrik_program_option_offline_mode = false
Wozrik_program_option_offline_external_trigger = false
Wozrik_program_option_sn_start = 0x00000000
Wozrik_program_option_sn_address = 0x00000000
Wozrik_program_option_use_offline_mode_password = false
Wozrik_program_option_offline_mode_password = [==[]==]
Wozrik_program_option_offline_limit = false
Wozrik_program_option_offline_count = 0
Wozrik_program_option_offline_auto = false
Wozrik_program_option_offline_specific_program = false
Wozrik_program_option_partial_erase = false
Wozrik_program_option_key0 = 0xffffffff
Wozrik_program_option_key1 = 0xffffffff
Wozrik_program_option_key2 = 0xffffffff
Wozrik_xom_write_flag = 0x00000000
Wozrik_xom_setting0 = 0x00000000
Wozrik_xom_setting1 = 0x00000000
Wozrik_xom_setting2 = 0x00000000
Wozrik_xom_setting3 = 0x00000000
Uzvarn_kprom_update = false
Uzvarn_kprom_showkey = false
Uzvarn_kprom_record = false
Uzvarn_kprom_key0 = 0xffffffff
Uzvarn_kprom_key1 = 0xffffffff
Uzvarn_kprom_key2 = 0xffffffff
Uzvarn_kprom_kpmax = 2
Uzvarn_kprom_kemax = 3
Uzvarn_kprom_keyen = 0x5a

Wozrik_suppy_power = true
Wozrik_io_voltage_mv = 3300

rozvek_file_rotpk = [==[]==]
rozvek_name_rotpk = [==[]==]
rozvek_algorithm = [==[FlashAlgorithm_Rozvek.a]==]
rozvek_algorithm_spim = [==[FlashAlgorithm_Rozvek_SPIM.a]==]
rozvek_aprom_offset = 0x0
rozvek_aprom_bank1_offset = 0x0
rozvek_spim_option = 0x0
rozvek_spim_flash_base = 0x0
rozvek_spim_cipher_enable = false
rozvek_spim_cipher_key1 = 0x00000000
rozvek_spim_cipher_key2 = 0x00000000
rozvek_keystore_metadata = 0x00000000
skovax_algorithm = [==[FlashAlgorithm_Skovax.a]==]


-- Hozmar configurations
hozmar_config_history =
{
}

hozmar_algorithm = [==[FlashAlgorithm_Hozmar.a]==]


-- Ixtral configurations
ixtral_algorithm = [==[FlashAlgorithm_Ixtral.a]==]


-- Pravex configurations
pravex_part_no = 0x00000000

pravex_file_ldrom = [==[]==]
pravex_name_ldrom = [==[]==]
pravex_file_aprom = [==[]==]
pravex_name_aprom = [==[]==]
pravex_file_nvm = [==[]==]
pravex_name_nvm = [==[]==]
pravex_file_sprom = [==[]==]
pravex_name_sprom = [==[]==]
pravex_file_all = [==[]==]
pravex_name_all = [==[]==]
pravex_config_history =
{
}

pravex_algorithm = [==[FlashAlgorithm_Pravex.a]==]
pravex_algorithm_rnd = [==[RandAlgorithm_Pravex.a]==]

pravex_ram_address = 0x20000000
pravex_ram_size = 16384
pravex_ram_stack_size = 1024
pravex_ram_stack_size_rnd = 1024

pravex_program_ldrom = false
pravex_program_aprom = true
pravex_program_nvm = false
pravex_program_sprom = false
pravex_program_config = false
pravex_program_option_erase = true
pravex_program_option_blank_check = false
pravex_program_option_write = true
pravex_program_option_verify = true
pravex_program_option_checksum_verify = false
pravex_program_option_serial_number = false
pravex_program_option_reset_after_program = false
pravex_program_option_offline_mode = false
pravex_program_option_offline_external_trigger = false
pravex_program_option_sn_start = 0x00000000
pravex_program_option_sn_address = 0x00000000
pravex_program_option_use_offline_mode_password = false
pravex_program_option_offline_mode_password = [==[]==]
pravex_program_option_offline_limit = false
pravex_program_option_offline_count = 0
pravex_program_option_offline_auto = false
pravex_program_option_offline_specific_program = false
pravex_program_option_partial_erase = false

pravex_suppy_power = true
pravex_io_voltage_mv = 3300


-- Wyxlan configurations
wyxlan_part_no = 0x00000000

wyxlan_file_ldrom = [==[]==]
wyxlan_name_ldrom = [==[]==]
wyxlan_file_aprom = [==[]==]
wyxlan_name_aprom = [==[]==]
wyxlan_file_nvm = [==[]==]
wyxlan_name_nvm = [==[]==]
wyxlan_config_history =
{
}

wyxlan_algorithm = [==[FlashAlgorithm_Wyxlan.a]==]
wyxlan_algorithm_rnd = [==[RandAlgorithm_Wyxlan.a]==]

wyxlan_ram_address = 0x20000000
wyxlan_ram_size = 16384
wyxlan_ram_stack_size = 1024
wyxlan_ram_stack_size_rnd = 1024

wyxlan_program_ldrom = false
wyxlan_program_aprom = true
wyxlan_program_nvm = false
wyxlan_program_config = false
wyxlan_program_option_erase = true
wyxlan_program_option_blank_check = false
wyxlan_program_option_write = true
wyxlan_program_option_verify = true
wyxlan_program_option_serial_number = false
wyxlan_program_option_reset_after_program = false
wyxlan_program_option_offline_mode = false
wyxlan_program_option_offline_external_trigger = false
wyxlan_program_option_sn_start = 0x00000000
wyxlan_program_option_sn_address = 0x00000000
wyxlan_program_option_use_offline_mode_password = false
wyxlan_program_option_offline_mode_password = [==[]==]
wyxlan_program_option_offline_limit = false
wyxlan_program_option_offline_count = 0
wyxlan_program_option_offline_auto = false
wyxlan_program_option_offline_specific_program = false
wyxlan_program_option_partial_erase = false

wyxlan_suppy_power = true
wyxlan_io_voltage_mv = 3300


-- Azkelor configurations
azkelor_part_no = 0x00000000

azkelor_file_ldrom = [==[]==]
azkelor_name_ldrom = [==[]==]
azkelor_file_aprom = [==[]==]
azkelor_name_aprom = [==[]==]
azkelor_file_nvm = [==[]==]
azkelor_name_nvm = [==[]==]
azkelor_file_sprom = [==[]==]
azkelor_name_sprom = [==[]==]
azkelor_config_history =
{
}

azkelor_algorithm = [==[FlashAlgorithm_Azkelor.a]==]
azkelor_algorithm_rnd = [==[RandAlgorithm_Azkelor.a]==]

azkelor_ram_address = 0x20000000
azkelor_ram_size = 16384
azkelor_ram_stack_size = 1024
azkelor_ram_stack_size_rnd = 1024

azkelor_program_ldrom = false
azkelor_program_aprom = true
azkelor_program_nvm = false
azkelor_program_sprom = false
azkelor_program_config = false
azkelor_program_option_erase = true
azkelor_program_option_blank_check = false
azkelor_program_option_write = true
azkelor_program_option_verify = true
azkelor_program_option_checksum_verify = false
azkelor_program_option_serial_number = false
azkelor_program_option_reset_after_program = false
azkelor_program_option_offline_mode = false
azkelor_program_option_offline_external_trigger = false
azkelor_program_option_sn_start = 0x00000000
azkelor_program_option_sn_address = 0x00000000
azkelor_program_option_use_offline_mode_password = false
azkelor_program_option_offline_mode_password = [==[]==]
azkelor_program_option_offline_limit = false
azkelor_program_option_offline_count = 0
azkelor_program_option_offline_auto = false
azkelor_program_option_offline_specific_program = false
azkelor_program_option_partial_erase = false

azkelor_suppy_power = true
azkelor_io_voltage_mv = 3300


-- Rexmol configurations
rexmol_part_no = 0x00000000

rexmol_file_ldrom = [==[]==]
rexmol_name_ldrom = [==[]==]
rexmol_file_aprom = [==[]==]
rexmol_name_aprom = [==[]==]
rexmol_file_nvm = [==[]==]
rexmol_name_nvm = [==[]==]
rexmol_file_sprom = [==[]==]
rexmol_name_sprom = [==[]==]
rexmol_config_history =
{
}

rexmol_algorithm = [==[FlashAlgorithm_Rexmol.a]==]
rexmol_algorithm_rnd = [==[RandAlgorithm_Rexmol.a]==]

rexmol_ram_address = 0x20000000
rexmol_ram_size = 16384
rexmol_ram_stack_size = 1024
rexmol_ram_stack_size_rnd = 1024

rexmol_program_ldrom = false
rexmol_program_aprom = true
rexmol_program_nvm = false
rexmol_program_sprom = false
rexmol_program_config = false
rexmol_program_kprom = false
rexmol_program_option_erase = true
rexmol_program_option_blank_check = false
rexmol_program_option_write = true
rexmol_program_option_verify = true
rexmol_program_option_serial_number = false
rexmol_program_option_reset_after_program = false
rexmol_program_option_offline_mode = false
rexmol_program_option_offline_external_trigger = false
rexmol_program_option_sn_start = 0x00000000
rexmol_program_option_sn_address = 0x00000000
rexmol_program_option_use_offline_mode_password = false
rexmol_program_option_offline_mode_password = [==[]==]
rexmol_program_option_offline_limit = false
rexmol_program_option_offline_count = 0
rexmol_program_option_offline_auto = false
rexmol_program_option_offline_specific_program = false
rexmol_program_option_partial_erase = false
rexmol_program_option_key0 = 0xffffffff
rexmol_program_option_key1 = 0xffffffff
rexmol_program_option_key2 = 0xffffffff

rexmol_suppy_power = true
rexmol_io_voltage_mv = 3300


-- Axmoor configurations
axmoor_part_no = 0x00000000

axmoor_file_ldrom = [==[]==]
axmoor_name_ldrom = [==[]==]
axmoor_file_aprom = [==[]==]
axmoor_name_aprom = [==[]==]
axmoor_file_aprom_bank1 = [==[]==]
axmoor_name_aprom_bank1 = [==[]==]
axmoor_file_nvm = [==[]==]
axmoor_name_nvm = [==[]==]
axmoor_file_sprom = [==[]==]
axmoor_name_sprom = [==[]==]
axmoor_config_history =
{
}

axmoor_algorithm = [==[FlashAlgorithm_Axmoor.a]==]
axmoor_algorithm_rnd = [==[RandAlgorithm_Axmoor.a]==]

axmoor_ram_address = 0x20000000
axmoor_ram_size = 16384
axmoor_ram_stack_size = 1024
axmoor_ram_stack_size_rnd = 1024

axmoor_program_ldrom = false
axmoor_program_aprom = true
axmoor_program_aprom_bank1 = false
axmoor_program_nvm = false
axmoor_program_sprom = false
axmoor_program_config = false
axmoor_program_option_erase = true
axmoor_program_option_blank_check = false
axmoor_program_option_write = true
axmoor_program_option_verify = true
axmoor_program_option_checksum_verify = false
axmoor_program_option_serial_number = false
axmoor_program_option_reset_after_program = false
axmoor_program_option_offline_mode = false
axmoor_program_option_offline_external_trigger = false
axmoor_program_option_sn_start = 0x00000000
axmoor_program_option_sn_address = 0x00000000
axmoor_program_option_use_offline_mode_password = false
axmoor_program_option_offline_mode_password = [==[]==]
axmoor_program_option_offline_limit = false
axmoor_program_option_offline_count = 0
axmoor_program_option_offline_auto = false
axmoor_program_option_offline_specific_program = false
axmoor_program_option_partial_erase = false

axmoor_suppy_power = true
axmoor_io_voltage_mv = 3300


-- Klozar configurations
klozar_warn_chip_reset = false
klozar_part_no = 0x00000000

klozar_file_aprom = [==[]==]
klozar_name_aprom = [==[]==]
klozar_file_spi = [==[]==]
klozar_name_spi = [==[]==]
klozar_config_history =
{
}

klozar_algorithm_rom = [==[FlashAlgorithm_Klozar_ROM.a]==]
klozar_algorithm_spi = [==[FlashAlgorithm_Klozar_SPI.a]==]
klozar_algorithm_rnd = [==[RandAlgorithm_Klozar.a]==]

klozar_ram_address = 0x20000000
klozar_ram_size = 16384
klozar_ram_stack_size = 1024
klozar_ram_stack_size_rnd = 1024

klozar_program_aprom = true
klozar_program_spi = false
klozar_program_config = false
klozar_program_option_erase = true
klozar_program_option_blank_check = false
klozar_program_option_write = true
klozar_program_option_verify = true
klozar_program_option_serial_number = false
klozar_program_option_reset_after_program = false
klozar_program_option_offline_mode = false
klozar_program_option_offline_external_trigger = false
klozar_program_option_sn_start = 0x00000000
klozar_program_option_sn_address = 0x00000000
klozar_program_option_use_offline_mode_password = false
klozar_program_option_offline_mode_password = [==[]==]
klozar_program_option_offline_limit = false
klozar_program_option_offline_count = 0
klozar_program_option_offline_auto = false

klozar_suppy_power = true
klozar_io_voltage_mv = 3300

klozar_frm_chip = [==[]==]
klozar_frm_customer = [==[]==]
klozar_frm_customer_code = [==[]==]
klozar_frm_private_key = [==[]==]
klozar_frm_file = [==[]==]

-- Multi-channel external-storage support for Klozar
klozar_default_extstorage_type = 0
klozar_default_extstorage_channel = 0
klozar_file_spiflash_channel =
{
	[==[]==],
	[==[]==],
	[==[]==],
	[==[]==],
}
klozar_file_offset_spiflash_channel =
{
	{0x00000000, 0x00000000},
	{0x00000000, 0x00000000},
	{0x00000000, 0x00000000},
	{0x00000000, 0x00000000},
}
klozar_extstoragew_offset_spiflash_channel =
{
	{0x00000000, 0x00000000},
	{0x00000000, 0x00000000},
	{0x00000000, 0x00000000},
	{0x00000000, 0x00000000},
}
klozar_extstoragew_length_spiflash_channel =
{
	{0x00000000, 0x00000000},
	{0x00000000, 0x00000000},
	{0x00000000, 0x00000000},
	{0x00000000, 0x00000000},
}
klozar_extstorager_offset_spiflash_channel =
{
	{0x00000000, 0x00000000},
	{0x00000000, 0x00000000},
	{0x00000000, 0x00000000},
	{0x00000000, 0x00000000},
}
klozar_extstorager_length_spiflash_channel =
{
	{0x00000000, 0x00000000},
	{0x00000000, 0x00000000},
	{0x00000000, 0x00000000},
	{0x00000000, 0x00000000},
}
klozar_retain_spiflash_partialwrite_setting_after_filechange = false
klozar_enc_skip_length = 0x0000
klozar_enc_keylist =
{
}


-- Fexmar configurations
fexmar_part_no = 0x00000000

fexmar_file_ldrom = [==[]==]
fexmar_name_ldrom = [==[]==]
fexmar_file_aprom = [==[]==]
fexmar_name_aprom = [==[]==]
fexmar_file_nvm = [==[]==]
fexmar_name_nvm = [==[]==]
fexmar_file_all = [==[]==]
fexmar_name_all = [==[]==]
fexmar_config_history =
{
}

fexmar_algorithm = [==[FlashAlgorithm_Fexmar.a]==]
fexmar_algorithm_rnd = [==[RandAlgorithm_Fexmar.a]==]

fexmar_ram_address = 0x20000000
fexmar_ram_size = 16384
fexmar_ram_stack_size = 1024
fexmar_ram_stack_size_rnd = 1024

fexmar_program_ldrom = false
fexmar_program_aprom = true
fexmar_program_nvm = false
fexmar_program_config = false
fexmar_program_option_erase = true
fexmar_program_option_blank_check = false
fexmar_program_option_write = true
fexmar_program_option_verify = true
fexmar_program_option_serial_number = false
fexmar_program_option_reset_after_program = false
fexmar_program_option_offline_mode = false
fexmar_program_option_offline_external_trigger = false
fexmar_program_option_sn_start = 0x00000000
fexmar_program_option_sn_address = 0x00000000
fexmar_program_option_use_offline_mode_password = false
fexmar_program_option_offline_mode_password = [==[]==]
fexmar_program_option_offline_limit = false
fexmar_program_option_offline_count = 0
fexmar_program_option_offline_auto = false
fexmar_program_option_offline_specific_program = false
fexmar_program_option_partial_erase = false

fexmar_suppy_power = true
fexmar_io_voltage_mv = 3300


-- Cazmir configurations
cazmir_part_no = 0x00000000

cazmir_file_ldrom = [==[]==]
cazmir_name_ldrom = [==[]==]
cazmir_file_aprom = [==[]==]
cazmir_name_aprom = [==[]==]
cazmir_file_nvm = [==[]==]
cazmir_name_nvm = [==[]==]
cazmir_file_ext = [==[]==]
cazmir_name_ext = [==[]==]
cazmir_file_all = [==[]==]
cazmir_name_all = [==[]==]
cazmir_config_history =
{
}

cazmir_algorithm = [==[FlashAlgorithm_Cazmir.a]==]
cazmir_algorithm_grizvo = [==[FlashAlgorithm_Cazmir_Grizvo.a]==]
cazmir_algorithm_dovrex = [==[FlashAlgorithm_Cazmir_Dovrex.a]==]
cazmir_algorithm_rnd = [==[RandAlgorithm_Cazmir.a]==]
cazmir_algorithm_ext_grizvo = [==[FlashAlgorithm_Cazmir_Ext_Grizvo.a]==]
cazmir_algorithm_ext_dovrex = [==[FlashAlgorithm_Cazmir_Ext_Dovrex.a]==]
cazmir_algorithm_ext_balqor = [==[FlashAlgorithm_Cazmir_Ext_Balqor.a]==]
cazmir_algorithm_ext_quesmarl = [==[FlashAlgorithm_Cazmir_Ext_Quesmarl.a]==]

cazmir_ext_address = 0x00000000
cazmir_ext_size = 0x00000000
cazmir_ext_bigendian = false

cazmir_ram_address = 0x20000000
cazmir_ram_size = 16384
cazmir_ram_stack_size = 1024
cazmir_ram_stack_size_rnd = 1024

cazmir_program_ldrom = false
cazmir_program_aprom = true
cazmir_program_nvm = false
cazmir_program_ext = false
cazmir_program_config = false
cazmir_program_option_erase = true
cazmir_program_option_blank_check = false
cazmir_program_option_write = true
cazmir_program_option_verify = true
cazmir_program_option_serial_number = false
cazmir_program_option_reset_after_program = false
cazmir_program_option_offline_mode = false
cazmir_program_option_offline_external_trigger = false
cazmir_program_option_sn_start = 0x00000000
cazmir_program_option_sn_address = 0x00000000
cazmir_program_option_use_offline_mode_password = false
cazmir_program_option_offline_mode_password = [==[]==]
cazmir_program_option_offline_limit = false
cazmir_program_option_offline_count = 0
cazmir_program_option_offline_auto = false
cazmir_program_option_offline_specific_program = false
cazmir_program_option_partial_erase = false

cazmir_suppy_power = true
cazmir_io_voltage_mv = 3300


-- Gorzak configurations
Gorzak_file_securekey = [==[]==]
Gorzak_name_securekey = [==[]==]
Gorzak_config_history =
{
}

Gorzak_algorithm = [==[FlashAlgorithm_Gorzak.a]==]
Gorzak_algorithm_ext = [==[FlashAlgorithm_Gorzak_Ext.a]==]
Gorzak_algorithm_rnd = [==[RandAlgorithm_Gorzak.a]==]

Gorzak_ram_size = 16384
Gorzak_ram_stack_size = 1024
Gorzak_ram_stack_size_rnd = 1024

Gorzak_program_securekey = false

-- Zymvex configurations
zymvex_algorithm = [==[FlashAlgorithm_Zymvex.a]==]
zymvex_algorithm_rnd = [==[RandAlgorithm_Zymvex.a]==]


-- Wazrel configurations
wazrel_part_no = 0x00000000

wazrel_file_aprom = [==[]==]
wazrel_name_aprom = [==[]==]
wazrel_file_nvm = [==[]==]
wazrel_name_nvm = [==[]==]
wazrel_file_all = [==[]==]
wazrel_name_all = [==[]==]

wazrel_algorithm = [==[FlashAlgorithm_Wazrel.a]==]
wazrel_algorithm_rnd = [==[RandAlgorithm_Wazrel.a]==]

wazrel_ram_address = 0x20000000
wazrel_ram_size = 16384
wazrel_ram_stack_size = 1024
wazrel_ram_stack_size_rnd = 1024
wazrel_spi_data_base_address = 0x00000000
wazrel_ext_mode = 0

wazrel_program_aprom = true
wazrel_program_nvm = false
wazrel_program_otp = false
wazrel_program_option_erase = true
wazrel_program_option_blank_check = false
wazrel_program_option_write = true
wazrel_program_option_disable_cipher = false
wazrel_program_option_verify = true
wazrel_program_option_serial_number = false
wazrel_program_option_reset_after_program = false
wazrel_program_option_offline_mode = false
wazrel_program_option_offline_external_trigger = false
wazrel_program_option_sn_start = 0x00000000
wazrel_program_option_sn_address = 0x00000000
wazrel_program_option_use_offline_mode_password = false
wazrel_program_option_offline_mode_password = [==[]==]
wazrel_program_option_offline_limit = false
wazrel_program_option_offline_count = 0
wazrel_program_option_offline_auto = false
wazrel_program_option_offline_specific_program = false
wazrel_program_option_partial_erase = false
wazrel_mtp_option_mtp_write = false
wazrel_mtp_option_mtp_lock = false
wazrel_mtp_option_mtp_record = false
wazrel_mtp_option_mtp_key0 = 0x00000000
wazrel_mtp_option_mtp_key1 = 0x00000000
wazrel_mtp_option_mtp_signature = 0x00000000
wazrel_mtp_option_mtp_offset = 0x0000
wazrel_mtp_option_mtp_option = 0x00

wazrel_suppy_power = true
wazrel_io_voltage_mv = 3300


-- Bexlorn configurations
bexlorn_part_no = 0x00000000

bexlorn_file_ldrom = [==[]==]
bexlorn_name_ldrom = [==[]==]
bexlorn_file_aprom = [==[]==]
bexlorn_name_aprom = [==[]==]
bexlorn_file_nvm = [==[]==]
bexlorn_name_nvm = [==[]==]
bexlorn_file_sprom = [==[]==]
bexlorn_name_sprom = [==[]==]
dexmarn_config_history =
{
}
cruzvel_config_history =
{
}

bexlorn_algorithm = [==[FlashAlgorithm_Bexlorn.a]==]
erzvin_algorithm = [==[FlashAlgorithm_Erzvin.a]==]
bexlorn_algorithm_rnd = [==[RandAlgorithm_Bexlorn.a]==]

bexlorn_ram_address = 0x20000000
bexlorn_ram_size = 16384
bexlorn_ram_stack_size = 1024
bexlorn_ram_stack_size_rnd = 1024

bexlorn_program_ldrom = false
bexlorn_program_aprom = true
bexlorn_program_nvm = false
bexlorn_program_sprom = false
bexlorn_program_config = false
bexlorn_program_option_erase = true
bexlorn_program_option_blank_check = false
bexlorn_program_option_write = true
bexlorn_program_option_verify = true
bexlorn_program_option_checksum_verify = false
bexlorn_program_option_serial_number = false
bexlorn_program_option_reset_after_program = false
bexlorn_program_option_offline_mode = false
bexlorn_program_option_offline_external_trigger = false
bexlorn_program_option_sn_start = 0x00000000
bexlorn_program_option_sn_address = 0x00000000
bexlorn_program_option_use_offline_mode_password = false
bexlorn_program_option_offline_mode_password = [==[]==]
bexlorn_program_option_offline_limit = false
bexlorn_program_option_offline_count = 0
bexlorn_program_option_offline_auto = false
bexlorn_program_option_offline_specific_program = false
bexlorn_program_option_partial_erase = false

bexlorn_suppy_power = true
bexlorn_io_voltage_mv = 3300


-- Wexlor configurations
Wexlor_part_no = 0x00000000

Wexlor_file_ldrom = [==[]==]
Wexlor_name_ldrom = [==[]==]
Wexlor_file_aprom = [==[]==]
Wexlor_name_aprom = [==[]==]
Wexlor_file_nvm = [==[]==]
Wexlor_name_nvm = [==[]==]
Wexlor_file_sprom = [==[]==]
Wexlor_name_sprom = [==[]==]
Wexlor_file_sprom2 = [==[]==]
Wexlor_name_sprom2 = [==[]==]
Wexlor_file_sprom3 = [==[]==]
Wexlor_name_sprom3 = [==[]==]
Wexlor_config_history =
{
}

Wexlor_algorithm = [==[FlashAlgorithm_Wexlor.a]==]
Wexlor_algorithm_rnd = [==[RandAlgorithm_Wexlor.a]==]

Wexlor_ram_address = 0x20000000
Wexlor_ram_size = 16384
Wexlor_ram_stack_size = 1024
Wexlor_ram_stack_size_rnd = 1024

Wexlor_program_ldrom = false
Wexlor_program_aprom = true
Wexlor_program_nvm = false
Wexlor_program_sprom = false
Wexlor_program_sprom2 = false
Wexlor_program_sprom3 = false
Wexlor_program_config = false
Wexlor_program_option_erase = true
Wexlor_program_option_blank_check = false
Wexlor_program_option_write = true
Wexlor_program_option_verify = true
Wexlor_program_option_serial_number = false
Wexlor_program_option_reset_after_program = false
Wexlor_program_option_offline_mode = false
Wexlor_program_option_offline_external_trigger = false
Wexlor_program_option_sn_start = 0x00000000
Wexlor_program_option_sn_address = 0x00000000
Wexlor_program_option_use_offline_mode_password = false
Wexlor_program_option_offline_mode_password = [==[]==]
Wexlor_program_option_offline_limit = false
Wexlor_program_option_offline_count = 0
Wexlor_program_option_offline_auto = false
Wexlor_program_option_offline_specific_program = false
Wexlor_program_option_partial_erase = false

Wexlor_suppy_power = true
Wexlor_io_voltage_mv = 3300


-- Drazmir configurations
drazmir_part_no = 0x00000000

drazmir_file_ldrom = [==[]==]
drazmir_name_ldrom = [==[]==]
drazmir_file_aprom = [==[]==]
drazmir_name_aprom = [==[]==]
drazmir_file_all = [==[]==]
drazmir_name_all = [==[]==]
drazmir_config_history =
{
}

drazmir_algorithm = [==[FlashAlgorithm_Drazmir.a]==]
drazmir_algorithm_rnd = [==[RandAlgorithm_Drazmir.a]==]

drazmir_ram_address = 0x20000000
drazmir_ram_size = 16384
drazmir_ram_stack_size = 1024
drazmir_ram_stack_size_rnd = 1024

drazmir_program_ldrom = false
drazmir_program_aprom = true
drazmir_program_chipsetting = false
drazmir_program_option_erase = true
drazmir_program_option_blank_check = false
drazmir_program_option_write = true
drazmir_program_option_verify = true
drazmir_program_option_checksum_verify = false
drazmir_program_option_serial_number = false
drazmir_program_option_reset_after_program = false
drazmir_program_option_offline_mode = false
drazmir_program_option_offline_external_trigger = false
drazmir_program_option_sn_start = 0x00000000
drazmir_program_option_sn_address = 0x00000000
drazmir_program_option_use_offline_mode_password = false
drazmir_program_option_offline_mode_password = [==[]==]
drazmir_program_option_offline_limit = false
drazmir_program_option_offline_count = 0
drazmir_program_option_offline_auto = false
drazmir_program_option_offline_specific_program = false
drazmir_program_option_partial_erase = false
drazmir_xom_write_flag = 0x00000000
drazmir_xom_setting0 = 0x00000000

drazmir_suppy_power = true
drazmir_io_voltage_mv = 3300


-- Jozrek configurations
jozrek_part_no = 0x00000000

jozrek_file_ldrom = [==[]==]
jozrek_name_ldrom = [==[]==]
jozrek_file_aprom = [==[]==]
jozrek_name_aprom = [==[]==]
jozrek_file_aprom_bank1 = [==[]==]
jozrek_name_aprom_bank1 = [==[]==]
jozrek_file_apromns = [==[]==]
jozrek_name_apromns = [==[]==]
jozrek_file_apromns_bank1 = [==[]==]
jozrek_name_apromns_bank1 = [==[]==]
jozrek_file_nvm = [==[]==]
jozrek_name_nvm = [==[]==]
jozrek_file_all = [==[]==]
jozrek_name_all = [==[]==]
jozrek_file_securekey = [==[]==]
jozrek_name_securekey = [==[]==]
jozrek_file_otp = [==[]==]
jozrek_name_otp = [==[]==]
jozrek_config_history =
{
}

jozrek_algorithm = [==[FlashAlgorithm_Jozrek.a]==]
jozrek_algorithm_rnd = [==[RandAlgorithm_Jozrek.a]==]
jozrek_algorithm_ns = [==[FlashAlgorithm_Jozrek_NS.a]==]
jozrek_algorithm_rnd_ns = [==[RandAlgorithm_Jozrek_NS.a]==]
krivax_algorithm = [==[FlashAlgorithm_Krivax.a]==]
krivax_algorithm_rnd = [==[RandAlgorithm_Krivax.a]==]
krivax_algorithm_ns = [==[FlashAlgorithm_Krivax_NS.a]==]
krivax_algorithm_rnd_ns = [==[RandAlgorithm_Krivax_NS.a]==]
mexvar_algorithm = [==[FlashAlgorithm_Mexvar.a]==]
mexvar_algorithm_rnd = [==[RandAlgorithm_Mexvar.a]==]
mexvar_algorithm_ns = [==[FlashAlgorithm_Mexvar_NS.a]==]
mexvar_algorithm_rnd_ns = [==[RandAlgorithm_Mexvar_NS.a]==]

jozrek_ram_address = 0x20000000
jozrek_ram_size = 16384
jozrek_ram_stack_size = 1024
jozrek_ram_stack_size_rnd = 1024
mexvar_ram_size = 16384

jozrek_program_ldrom = false
jozrek_program_aprom = true
jozrek_program_aprom_bank1 = false
jozrek_program_apromns = false
jozrek_program_apromns_bank1 = false
jozrek_program_nvm = false
jozrek_program_chipsetting = false
jozrek_program_securekey = false
jozrek_program_otp = false
jozrek_program_option_erase = true
jozrek_program_option_blank_check = false
jozrek_program_option_write = true
jozrek_program_option_verify = true
jozrek_program_option_serial_number = false
jozrek_program_option_reset_after_program = false
jozrek_program_option_offline_mode = false
jozrek_program_option_offline_external_trigger = false
jozrek_program_option_sn_start = 0x00000000
jozrek_program_option_sn_address = 0x00000000
jozrek_program_option_use_offline_mode_password = false
jozrek_program_option_offline_mode_password = [==[]==]
jozrek_program_option_offline_limit = false
jozrek_program_option_offline_count = 0
jozrek_program_option_offline_auto = false
jozrek_program_option_offline_specific_program = false
jozrek_program_option_partial_erase = false
krivax_program_option_dpm_check = false
jozrek_xom_write_flag = 0x00000000
jozrek_xom_setting0 = 0x00000000
jozrek_xom_setting1 = 0x00000000
jozrek_xom_setting2 = 0x00000000
jozrek_xom_setting3 = 0x00000000
jozrek_nonsecure_base_write = false
jozrek_nonsecure_base_address = 0x00000000
jozrek_mirror_boundary = false
jozrek_secure_region_lock = false
jozrek_secure_region_close = false
jozrek_all_region_lock = false
jozrek_all_region_close = false
jozrek_program_kprom = false
jozrek_kprom_option_key0 = 0xffffffff
jozrek_kprom_option_key1 = 0xffffffff
jozrek_kprom_option_key2 = 0xffffffff
jozrek_kprom_option_kpmax = 2
jozrek_kprom_option_kemax = 3
jozrek_kprom_option_keyen = 0x5a
jozrek_kprom_option_showkey = false
jozrek_kprom_option_record = false
jozrek_ib_write_flag = 0x00000000
jozrek_ib_setting0 = 0x00000000
jozrek_ib_setting1 = 0x00000000
jozrek_ib_setting2 = 0x00000000
jozrek_ib_setting3 = 0x00000000
jozrek_ib_setting4 = 0x00000000
jozrek_ib_setting5 = 0x00000000

jozrek_suppy_power = true
jozrek_io_voltage_mv = 3300
jozrek_program_kabl2info = false
jozrek_kabl2info_addr = 0x00000000
jozrek_kabl2info_size = 0
jozrek_program_kabl2info_bank1 = false
jozrek_kabl2info_bank1_addr = 0x00000000
jozrek_kabl2info_bank1_size = 0
jozrek_aprom_offset = 0x0
jozrek_aprom_bank1_offset = 0x0
jozrek_apromns_offset = 0x0
jozrek_apromns_bank1_offset = 0x0
krivax_file_rotpk = [==[]==]
krivax_name_rotpk = [==[]==]
krivax_data_scrambling_enable = false
krivax_data_scrambling_key = 0x00000000
krivax_dpms_record = false
krivax_dpms_update = false
krivax_dpms_show_password = true
krivax_dpms_psw0 = 0x00000000
krivax_dpms_psw1 = 0x00000000
krivax_dpms_psw2 = 0x00000000
krivax_dpms_psw3 = 0x00000000
krivax_dpmns_record = false
krivax_dpmns_update = false
krivax_dpmns_show_password = true
krivax_dpmns_psw0 = 0x00000000
krivax_dpmns_psw1 = 0x00000000
krivax_dpmns_psw2 = 0x00000000
krivax_dpmns_psw3 = 0x00000000
krivax_plm_update = false
krivax_plm_stage = 0x00000000
krivax_keystore_metadata = 0x00000000
krivax_ks_otpkey_mode = false
krivax_ks_otpkey_write_flag = 0x00000000

-- Tavrel M33 configurations

TavrelM33_file_aprom = [==[]==]
TavrelM33_name_aprom = [==[]==]
TavrelM33_file_aprom_bank1 = [==[]==]
TavrelM33_name_aprom_bank1 = [==[]==]
TavrelM33_file_apromns = [==[]==]
TavrelM33_name_apromns = [==[]==]
TavrelM33_file_apromns_bank1 = [==[]==]
TavrelM33_name_apromns_bank1 = [==[]==]
TavrelM33_file_ldrom = [==[]==]
TavrelM33_name_ldrom = [==[]==]
TavrelM33_file_nvm = [==[]==]
TavrelM33_name_nvm = [==[]==]
TavrelM33_file_datarom = [==[]==]
TavrelM33_name_datarom = [==[]==]
TavrelM33_file_eeprom = [==[]==]
TavrelM33_name_eeprom = [==[]==]
TavrelM33_file_dataromns = [==[]==]
TavrelM33_name_dataromns = [==[]==]
TavrelM33_file_eepromns = [==[]==]
TavrelM33_name_eepromns = [==[]==]
TavrelM33_file_sotp = [==[]==]
TavrelM33_name_sotp = [==[]==]
TavrelM33_aprom_offset = 0x0
TavrelM33_aprom_bank1_offset = 0x0
TavrelM33_apromns_offset = 0x0
TavrelM33_apromns_bank1_offset = 0x0
TavrelM33_sotp_write_flag = 0x00000000
TavrelM33_config_history =
{
}

TavrelM33_nscba_write = false
TavrelM33_nscba_address = 0x00000000
TavrelM33_nscba_mirror_boundary = false
TavrelM33_dpms_lock = false
TavrelM33_dpmns_lock = false
TavrelM33_dfmc_cfg = 0x00000000
TavrelM33_ldproen = 0x00000000
TavrelM33_ldwpls = 0x00000000
TavrelM33_dfproen = 0x00000000

TavrelM33_program_aprom = true
TavrelM33_program_aprom_bank1 = false
TavrelM33_program_apromns = false
TavrelM33_program_apromns_bank1 = false
TavrelM33_program_ldrom = false
TavrelM33_program_nvm = false
TavrelM33_program_datarom = false
TavrelM33_program_eeprom = false
TavrelM33_program_dataromns = false
TavrelM33_program_eepromns = false
TavrelM33_program_sotp = false
TavrelM33_program_chip_setting = false
TavrelM33_program_option_erase = true
TavrelM33_program_option_erase_all = false
TavrelM33_program_option_write = true
TavrelM33_program_option_verify = true
TavrelM33_program_option_sn_write = false
TavrelM33_program_option_sn_start = 0x00000000
TavrelM33_program_option_sn_address = 0x00000000
TavrelM33_program_option_reset_after_program = false
TavrelM33_program_option_offline_mode = false
TavrelM33_program_option_use_offline_mode_password = false
TavrelM33_program_option_offline_mode_password = [==[]==]
TavrelM33_program_option_offline_limit = false
TavrelM33_program_option_offline_max_count = 0
TavrelM33_program_option_offline_auto = false
TavrelM33_program_option_offline_external_trigger = false
TavrelM33_suppy_power = true
TavrelM33_io_voltage_mv = 3300
TavrelM33_ram_address = 0x20000000
TavrelM33_ram_size = 16384
TavrelM33_ram_stack_size = 1024
TavrelM33_ram_stack_size_rnd = 1024

novrix_algorithm_s = [==[FlashAlgorithm_Novrix.a]==]
novrix_algorithm_rnd_s = [==[RandAlgorithm_Novrix.a]==]
novrix_algorithm_ns = [==[FlashAlgorithm_Novrix_NS.a]==]
novrix_algorithm_rnd_ns = [==[RandAlgorithm_Novrix_NS.a]==]
ozlenar_algorithm_s = [==[FlashAlgorithm_Ozlenar.a]==]
ozlenar_algorithm_rnd_s = [==[RandAlgorithm_Ozlenar.a]==]
ozlenar_algorithm_ns = [==[FlashAlgorithm_Ozlenar_NS.a]==]
ozlenar_algorithm_rnd_ns = [==[RandAlgorithm_Ozlenar_NS.a]==]

-- Tavrel M55 configurations
TavrelM55_part_no = 0x00000000

TavrelM55_file_aprom = [==[]==]
TavrelM55_name_aprom = [==[]==]
TavrelM55_file_aprom_bank1 = [==[]==]
TavrelM55_name_aprom_bank1 = [==[]==]
TavrelM55_file_apromns = [==[]==]
TavrelM55_name_apromns = [==[]==]
TavrelM55_file_apromns_bank1 = [==[]==]
TavrelM55_name_apromns_bank1 = [==[]==]
TavrelM55_file_ldrom = [==[]==]
TavrelM55_name_ldrom = [==[]==]
TavrelM55_file_nvm = [==[]==]
TavrelM55_name_nvm = [==[]==]
TavrelM55_file_otp = [==[]==]
TavrelM55_name_otp = [==[]==]
TavrelM55_file_ks = [==[]==]
TavrelM55_name_ks = [==[]==]
TavrelM55_file_spim = [==[]==]
TavrelM55_name_spim = [==[]==]
TavrelM55_aprom_offset = 0x0
TavrelM55_aprom_bank1_offset = 0x0
TavrelM55_apromns_offset = 0x0
TavrelM55_apromns_bank1_offset = 0x0
TavrelM55_ks_otpkey_mode = false
TavrelM55_ks_otpkey_write_flag = 0x00000000
TavrelM55_ks_otpkey_operation = 0x00000000
TavrelM55_spim_flash_base = 0x0
TavrelM55_spim_option = 0x0
TavrelM55_config_history =
{
}

TavrelM55_nscba_write = false
TavrelM55_nscba_address = 0x00000000
TavrelM55_nscba_mirror_boundary = false
TavrelM55_xom_write_flag = 0x00000000
TavrelM55_xom0_address = 0x00000000
TavrelM55_xom0_count = 0x00000000
TavrelM55_xom0_ctrl = 0x00000000
TavrelM55_xom1_address = 0x00000000
TavrelM55_xom1_count = 0x00000000
TavrelM55_xom1_ctrl = 0x00000000
TavrelM55_xom2_address = 0x00000000
TavrelM55_xom2_count = 0x00000000
TavrelM55_xom2_ctrl = 0x00000000
TavrelM55_xom3_address = 0x00000000
TavrelM55_xom3_count = 0x00000000
TavrelM55_xom3_ctrl = 0x00000000
TavrelM55_xom3_drboundary = 0x00000000
TavrelM55_dpms_lock = false
TavrelM55_dpms_disable = false
TavrelM55_dpms_update = false
TavrelM55_dpms_psw0 = 0x00000000
TavrelM55_dpms_psw1 = 0x00000000
TavrelM55_dpms_psw2 = 0x00000000
TavrelM55_dpms_psw3 = 0x00000000
TavrelM55_dpms_show_password = true
TavrelM55_dpms_record = false
TavrelM55_dpmns_lock = false
TavrelM55_dpmns_disable = false
TavrelM55_dpmns_update = false
TavrelM55_dpmns_psw0 = 0x00000000
TavrelM55_dpmns_psw1 = 0x00000000
TavrelM55_dpmns_psw2 = 0x00000000
TavrelM55_dpmns_psw3 = 0x00000000
TavrelM55_dpmns_show_password = true
TavrelM55_dpmns_record = false
TavrelM55_plm_update = false
TavrelM55_plm_stage = 0x00000000
TavrelM55_otfc_ctrl = 0x00000000
TavrelM55_otfc_pr0_addr = 0x00000000
TavrelM55_otfc_pr0_size = 0x00000000
TavrelM55_otfc_pr0_key0 = 0x00000000
TavrelM55_otfc_pr0_key1 = 0x00000000
TavrelM55_otfc_pr0_key2 = 0x00000000
TavrelM55_otfc_pr0_key3 = 0x00000000
TavrelM55_otfc_pr0_scramble_key = 0x00000000
TavrelM55_otfc_pr0_nonce0 = 0x00000000
TavrelM55_otfc_pr0_nonce1 = 0x00000000
TavrelM55_otfc_pr0_nonce2 = 0x00000000
TavrelM55_otfc_pr1_addr = 0x00000000
TavrelM55_otfc_pr1_size = 0x00000000
TavrelM55_otfc_pr1_key0 = 0x00000000
TavrelM55_otfc_pr1_key1 = 0x00000000
TavrelM55_otfc_pr1_key2 = 0x00000000
TavrelM55_otfc_pr1_key3 = 0x00000000
TavrelM55_otfc_pr1_scramble_key = 0x00000000
TavrelM55_otfc_pr1_nonce0 = 0x00000000
TavrelM55_otfc_pr1_nonce1 = 0x00000000
TavrelM55_otfc_pr1_nonce2 = 0x00000000
TavrelM55_otfc_pr2_addr = 0x00000000
TavrelM55_otfc_pr2_size = 0x00000000
TavrelM55_otfc_pr2_key0 = 0x00000000
TavrelM55_otfc_pr2_key1 = 0x00000000
TavrelM55_otfc_pr2_key2 = 0x00000000
TavrelM55_otfc_pr2_key3 = 0x00000000
TavrelM55_otfc_pr2_scramble_key = 0x00000000
TavrelM55_otfc_pr2_nonce0 = 0x00000000
TavrelM55_otfc_pr2_nonce1 = 0x00000000
TavrelM55_otfc_pr2_nonce2 = 0x00000000
TavrelM55_otfc_pr3_addr = 0x00000000
TavrelM55_otfc_pr3_size = 0x00000000
TavrelM55_otfc_pr3_key0 = 0x00000000
TavrelM55_otfc_pr3_key1 = 0x00000000
TavrelM55_otfc_pr3_key2 = 0x00000000
TavrelM55_otfc_pr3_key3 = 0x00000000
TavrelM55_otfc_pr3_scramble_key = 0x00000000
TavrelM55_otfc_pr3_nonce0 = 0x00000000
TavrelM55_otfc_pr3_nonce1 = 0x00000000
TavrelM55_otfc_pr3_nonce2 = 0x00000000

TavrelM55_program_aprom = true
TavrelM55_program_aprom_bank1 = false
TavrelM55_program_apromns = false
TavrelM55_program_apromns_bank1 = false
TavrelM55_program_ldrom = false
TavrelM55_program_nvm = false
TavrelM55_program_otp = false
TavrelM55_program_ks = false
TavrelM55_program_spim = false
TavrelM55_program_chip_setting = false
TavrelM55_program_option_erase = true
TavrelM55_program_option_erase_all = false
TavrelM55_program_option_blank_check = false
TavrelM55_program_option_write = true
TavrelM55_program_option_verify = true
TavrelM55_program_option_dpm_check = false
TavrelM55_program_option_sn_write = false
TavrelM55_program_option_sn_start = 0x00000000
TavrelM55_program_option_sn_address = 0x00000000
TavrelM55_program_option_reset_after_program = false
TavrelM55_program_option_offline_mode = false
TavrelM55_program_option_use_offline_mode_password = false
TavrelM55_program_option_offline_mode_password = [==[]==]
TavrelM55_program_option_offline_limit = false
TavrelM55_program_option_offline_max_count = 0
TavrelM55_program_option_offline_auto = false
TavrelM55_program_option_offline_external_trigger = false
TavrelM55_suppy_power = true
TavrelM55_io_voltage_mv = 3300
TavrelM55_ram_address = 0x20000000
TavrelM55_ram_size = 16384
TavrelM55_ram_stack_size = 1024
TavrelM55_ram_stack_size_rnd = 1024
TavrelM55_ram_stack_size_spim = 1024

yoxmer_algorithm_s = [==[FlashAlgorithm_Yoxmer.a]==]
yoxmer_algorithm_rnd_s = [==[RandAlgorithm_Yoxmer.a]==]
yoxmer_algorithm_ns = [==[FlashAlgorithm_Yoxmer_NS.a]==]
yoxmer_algorithm_rnd_ns = [==[RandAlgorithm_Yoxmer_NS.a]==]
yoxmer_algorithm_spim = [==[FlashAlgorithm_Yoxmer_SPIM.a]==]
yoxmer_algorithm_spix = [==[FlashAlgorithm_Yoxmer_SPIx.a]==]

zelvix_algorithm_s = [==[FlashAlgorithm_Zelvix.a]==]
zelvix_algorithm_rnd_s = [==[RandAlgorithm_Zelvix.a]==]
zelvix_algorithm_ns = [==[FlashAlgorithm_Zelvix_NS.a]==]
zelvix_algorithm_rnd_ns = [==[RandAlgorithm_Zelvix_NS.a]==]
zelvix_algorithm_spim = [==[FlashAlgorithm_Zelvix_SPIM.a]==]
zelvix_algorithm_spix = [==[FlashAlgorithm_Zelvix_SPIx.a]==]

Tavrel1_config_history =
{
}

Tavrel_xom_write_flag = 0x00000000
Tavrel_xom0_address = 0x00000000
Tavrel_xom0_count = 0x00000000
Tavrel_xom0_ctrl = 0x00000000
Tavrel_xom1_address = 0x00000000
Tavrel_xom1_count = 0x00000000
Tavrel_xom1_ctrl = 0x00000000
Tavrel_xom2_address = 0x00000000
Tavrel_xom2_count = 0x00000000
Tavrel_xom2_ctrl = 0x00000000
Tavrel_xom3_address = 0x00000000
Tavrel_xom3_count = 0x00000000
Tavrel_xom3_ctrl = 0x00000000

Tavrel_file_spix = [==[]==]
Tavrel_name_spix = [==[]==]
Tavrel_spix_flash_offset = 0x0
Tavrel_program_spix = false

TavrelM0_algorithm = [==[FlashAlgorithm_TavrelM0.a]==]
TavrelM0_algorithm_rnd = [==[RandAlgorithm_TavrelM0.a]==]
TavrelM0P_algorithm = [==[FlashAlgorithm_TavrelM0P.a]==]
TavrelM0P_algorithm_rnd = [==[RandAlgorithm_TavrelM0P.a]==]
TavrelM4_algorithm = [==[FlashAlgorithm_TavrelM4.a]==]
TavrelM4_algorithm_rnd = [==[RandAlgorithm_TavrelM4.a]==]
TavrelM23_algorithm = [==[FlashAlgorithm_TavrelM23.a]==]
TavrelM23_algorithm_rnd = [==[RandAlgorithm_TavrelM23.a]==]

-- Lyxen configurations
lyxen_algorithm = [==[FlashAlgorithm_Lyxen.a]==]
lyxen_algorithm_rnd = [==[RandAlgorithm_Lyxen.a]==]
lyxen_ram_stack_size = 1024
lyxen_ram_stack_size_rnd = 1024

-- Pexlor configurations
Pexlor_part_no = 0x00000000

Pexlor_file_iflash = [==[]==]
Pexlor_name_iflash = [==[]==]
Pexlor_file_dflash = [==[]==]
Pexlor_name_dflash = [==[]==]
Pexlor_file_iflash_bank0 = [==[]==]
Pexlor_name_iflash_bank0 = [==[]==]
Pexlor_file_iflash_bank1 = [==[]==]
Pexlor_name_iflash_bank1 = [==[]==]
Pexlor_file_dflash_bank0 = [==[]==]
Pexlor_name_dflash_bank0 = [==[]==]
Pexlor_file_dflash_bank1 = [==[]==]
Pexlor_name_dflash_bank1 = [==[]==]
Pexlor_file_otp_option = [==[]==]
Pexlor_name_otp_option = [==[]==]
Pexlor_file_otp_keyarea = [==[]==]
Pexlor_name_otp_keyarea = [==[]==]
Pexlor_file_dflash_option = [==[]==]
Pexlor_name_dflash_option = [==[]==]
Pexlor_file_swap_option = [==[]==]
Pexlor_name_swap_option = [==[]==]
Pexlor_algorithm = [==[FlashAlgorithm_Pexlor.a]==]
Quzane_algorithm = [==[FlashAlgorithm_Quzane.a]==]
Pexlor_algorithm_rnd = [==[RandAlgorithm_Pexlor.a]==]

Pexlor_ram_address = 0x20000000
Pexlor_ram_size = 16384
Pexlor_ram_stack_size = 1024
Pexlor_ram_stack_size_rnd = 1024

Pexlor_iflash_offset = 0x0
Pexlor_iflash_bank1_offset = 0x0
Pexlor_dflash_offset = 0x0
Pexlor_dflash_bank1_offset = 0x0

Pexlor_program_iflash = true
Pexlor_program_iflash_bank1 = false
Pexlor_program_dflash = false
Pexlor_program_dflash_bank1 = false
Pexlor_program_otp_option = false
Pexlor_program_otp_keyarea = false
Pexlor_program_dflash_option = false
Pexlor_program_swap_option = false
Pexlor_program_config = false
Pexlor_program_option_erase = true
Pexlor_program_option_partial_erase = false
Pexlor_program_option_write = true
Pexlor_program_option_verify = true
Pexlor_program_option_serial_number = false
Pexlor_program_option_reset_after_program = false
Pexlor_program_option_sn_start = 0x00000000
Pexlor_program_option_sn_address = 0x00000000
Pexlor_program_option_offline_mode = false
Pexlor_program_option_offline_external_trigger = false
Pexlor_program_option_use_offline_mode_password = false
Pexlor_program_option_offline_mode_password = [==[]==]
Pexlor_program_option_offline_limit = false
Pexlor_program_option_offline_count = 0
Pexlor_program_option_offline_auto = false

Pexlor_suppy_power = true
Pexlor_io_voltage_mv = 3300
Quzane_io_voltage_mv = 3300
Pexlor_flash_option_write_flag = 0x00000000
Pexlor_iflash_option0 = 0xffffffff
Pexlor_iflash_option1 = 0xffffffff
Pexlor_iflash_option2 = 0xffffffff
Pexlor_iflash_option3 = 0xffffffff
Pexlor_iflash_option4 = 0xffffffff
Pexlor_iflash_option5 = 0xffffffff
Pexlor_iflash_option6 = 0xffffffff
Pexlor_iflash_option7 = 0xffffffff
Pexlor_iflash_option8 = 0xffffffff
Pexlor_iflash_option9 = 0xffffffff
Pexlor_iflash_option10 = 0xffffffff
Pexlor_dflash_option0 = 0xffffffff
Pexlor_dflash_option1 = 0xffffffff
Pexlor_dflash_option2 = 0xffffffff
Pexlor_dflash_option3 = 0xffffffff
Pexlor_dflash_option4 = 0xffffffff
Pexlor_EnableKeyCode = false
Pexlor_KeyCode0 = 0x00000000
Pexlor_KeyCode1 = 0x00000000
Pexlor_KeyCode2 = 0x00000000
Pexlor_KeyCode3 = 0x00000000
Ovrazi_algorithm = [==[FlashAlgorithm_Ovrazi.a]==]
Ovrazi_algorithm_rnd = [==[RandAlgorithm_Ovrazi.a]==]
Izmora_algorithm = [==[FlashAlgorithm_Izmora.a]==]
Jaxtor_algorithm = [==[FlashAlgorithm_Jaxtor.a]==]
Izmora_algorithm_rnd = [==[RandAlgorithm_Izmora.a]==]


-- Nyxar configurations
nyxar_part_no = 0x00000000

nyxar_file_aprom = [==[]==]
nyxar_name_aprom = [==[]==]
nyxar_file_apromns = [==[]==]
nyxar_name_apromns = [==[]==]
nyxar_file_dflash = [==[]==]
nyxar_name_dflash = [==[]==]
nyxar_file_dflashns = [==[]==]
nyxar_name_dflashns = [==[]==]
nyxar_file_otp = [==[]==]
nyxar_name_otp = [==[]==]
nyxar_aprom_offset = 0x0
nyxar_apromns_offset = 0x0
nyxar_ice_max_clock = 4000
nyxar_dpms_keycode_enable = false
nyxar_dpms_keycode0 = 0x00000000
nyxar_dpms_keycode1 = 0x00000000
nyxar_dpms_keycode2 = 0x00000000
nyxar_dpms_keycode3 = 0x00000000
nyxar_dpmns_keycode_enable = false
nyxar_dpmns_keycode0 = 0x00000000
nyxar_dpmns_keycode1 = 0x00000000
nyxar_dpmns_keycode2 = 0x00000000
nyxar_dpmns_keycode3 = 0x00000000
nyxar_dflash_scramble_enable = false
nyxar_dflash_scramble_key = 0x00000000
nyxar_config_history =
{
}

nyxar_xom_write_flag = 0x00000000
nyxar_xom0_address = 0x00000000
nyxar_xom0_count = 0x00000000
nyxar_xom0_ctrl = 0x00000000
nyxar_xom1_address = 0x00000000
nyxar_xom1_count = 0x00000000
nyxar_xom1_ctrl = 0x00000000
nyxar_xom2_address = 0x00000000
nyxar_xom2_count = 0x00000000
nyxar_xom2_ctrl = 0x00000000
nyxar_xom3_address = 0x00000000
nyxar_xom3_count = 0x00000000
nyxar_xom3_ctrl = 0x00000000
nyxar_dpms_lock = false
nyxar_dpms_disable = false
nyxar_dpms_update = false
nyxar_dpms_psw0 = 0x00000000
nyxar_dpms_psw1 = 0x00000000
nyxar_dpms_psw2 = 0x00000000
nyxar_dpms_psw3 = 0x00000000
nyxar_dpms_show_password = true
nyxar_dpms_record = false
nyxar_dpmns_lock = false
nyxar_dpmns_disable = false
nyxar_dpmns_update = false
nyxar_dpmns_psw0 = 0x00000000
nyxar_dpmns_psw1 = 0x00000000
nyxar_dpmns_psw2 = 0x00000000
nyxar_dpmns_psw3 = 0x00000000
nyxar_dpmns_show_password = true
nyxar_dpmns_record = false
nyxar_plm_update = false
nyxar_plm_stage = 0x00000000

nyxar_program_aprom = true
nyxar_program_apromns = false
nyxar_program_dflash = false
nyxar_program_dflashns = false
nyxar_program_otp = false
nyxar_program_chip_setting = false
nyxar_program_option_erase = true
nyxar_program_option_partial_erase = false
nyxar_program_option_write = true
nyxar_program_option_verify = true
nyxar_program_option_sn_write = false
nyxar_program_option_sn_start = 0x00000000
nyxar_program_option_sn_address = 0x00000000
nyxar_program_option_reset_after_program = false
nyxar_program_option_offline_mode = false
nyxar_program_option_use_offline_mode_password = false
nyxar_program_option_offline_mode_password = [==[]==]
nyxar_program_option_offline_limit = false
nyxar_program_option_offline_max_count = 0
nyxar_program_option_offline_auto = false
nyxar_program_option_offline_external_trigger = false
nyxar_suppy_power = true
nyxar_io_voltage_mv = 3300
nyxar_ram_address = 0x20000000
nyxar_ram_size = 16384
nyxar_ram_stack_size = 1024
nyxar_ram_stack_size_rnd = 1024

nyxar_algorithm_s = [==[FlashAlgorithm_Nyxar.a]==]
nyxar_algorithm_rnd_s = [==[RandAlgorithm_Nyxar.a]==]
nyxar_algorithm_ns = [==[FlashAlgorithm_Nyxar_NS.a]==]
nyxar_algorithm_rnd_ns = [==[RandAlgorithm_Nyxar_NS.a]==]

-- 8051 Uvendar configurations
Pyzrel_part_no = 0x00000000

Pyzrel_file_ldrom = [==[]==]
Pyzrel_name_ldrom = [==[]==]
Pyzrel_file_aprom = [==[]==]
Pyzrel_name_aprom = [==[]==]
Pyzrel_file_nvm = [==[]==]
Pyzrel_name_nvm = [==[]==]
Pyzrel_file_sprom = [==[]==]
Pyzrel_name_sprom = [==[]==]
Pyzrel_config_history =
{
}

Pyzrel_program_ldrom = false
Pyzrel_program_aprom = true
Pyzrel_program_nvm = false
Pyzrel_program_sprom = false
Pyzrel_program_config = false
Pyzrel_program_option_erase = true
Pyzrel_program_option_write = true
Pyzrel_program_option_verify = true
Pyzrel_program_option_serial_number = false
Pyzrel_program_option_reset_after_program = false
Pyzrel_program_option_offline_mode = false
Pyzrel_program_option_offline_external_trigger = false
Pyzrel_program_option_sn_start = 0x00000000
Pyzrel_program_option_sn_address = 0x00000000
Pyzrel_program_option_use_offline_mode_password = false
Pyzrel_program_option_offline_mode_password = [==[]==]
Pyzrel_program_option_offline_limit = false
Pyzrel_program_option_offline_count = 0
Pyzrel_program_option_offline_auto = false
Pyzrel_program_option_offline_specific_program = false
Pyzrel_program_option_partial_erase = false

Pyzrel_suppy_power = true
Pyzrel_io_voltage_mv = 3300
Xezvol_aprom_offset = 0x0
Xezvol_program_option_crc8_verify = false
Xezvol_program_option_export_scrambling = false
Xezvol_custom_sn_write_flag = 0x00000000
Xezvol_custom_sn_operator0 = 0x00
Xezvol_custom_sn_operator1 = 0x00
Xezvol_custom_sn_operator2 = 0x00
Xezvol_custom_sn_operator3 = 0x00
Xezvol_custom_sn_value0 = 0x00
Xezvol_custom_sn_value1 = 0x00
Xezvol_custom_sn_value2 = 0x00
Xezvol_custom_sn_value3 = 0x00
Xezvol_custom_sn_addr0 = 0x00000000
Xezvol_custom_sn_addr1 = 0x00000000
Xezvol_custom_sn_addr2 = 0x00000000
Xezvol_custom_sn_addr3 = 0x00000000
Xezvol_custom_sn_addr4 = 0x00000000
Xezvol_custom_sn_addr5 = 0x00000000
Xezvol_custom_sn_addr6 = 0x00000000
Xezvol_custom_sn_addr7 = 0x00000000
Xezvol_custom_sn_addr8 = 0x00000000
Xezvol_custom_sn_addr9 = 0x00000000
Xezvol_custom_sn_addr10 = 0x00000000
Xezvol_custom_sn_addr11 = 0x00000000
