MOL  file1.msf
MOL  file2.msf
MOL  file3.msf
MOL  file4.msf
MOL  file5.msf
1   ALA A:10          *   *             ALA A:@           ALA :10
1   ALA A:10
2   CYS A:11          CYS A:10A         CYS A:2           CYS :11
2   CYS A:11
3   *   *             ASP A:11          ASP A:3           ASP :12
3   ASP A:12
4   ASP @:12          GLU A:12          GLU A:4           GLU :13
4   GLU A:13
5   GLU @:99          PHE A:99          PHE A:99          PHE :99
5   PHE A:99
