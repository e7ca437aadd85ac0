MOL  quanta_gapped.msf
MOL  quanta_absent.msf
MOL  quanta_gapped.msf
1   ALA A:16          ALA A:16          ALA A:16
2   CYS A:17          CYS A:17          CYS A:17
3   *   *             *   *             *   *
4   ASP A:19          ASP A:18          ASP A:18
5   GLU A:19A         GLU A:19          GLU A:19
6   PHE A:20          PHE A:20          PHE A:20
