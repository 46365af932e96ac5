namespace gta3 {}
