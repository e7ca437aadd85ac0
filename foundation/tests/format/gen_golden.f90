! Produces the golden data of the formatting tests with the Fortran run-time
! library of gfortran (run tools via foundation/tests/format/gen_golden.sh).
!   edit: reads edit_cases.txt (descriptor and value per line) and writes
!         edit.golden: descriptor, value and the field between brackets.
!   lines: writes lines.golden: for each format-writer case a line "=== n"
!          then the lines written; the C++ test holds the same cases.
program gen_golden
  implicit none
  character(len=200) :: line, desc, val, fmt
  character(len=400) :: out
  integer :: ios, p, i
  integer(8) :: iv
  real(8) :: rv
  logical :: lv

  open(1, file='edit_cases.txt', status='old')
  open(2, file='edit.golden', status='replace')
  do
    read(1, '(a)', iostat=ios) line
    if (ios /= 0) exit
    if (len_trim(line) == 0 .or. line(1:1) == '#') cycle
    p = index(line, ' ')
    desc = line(1:p-1)
    val = adjustl(line(p+1:))
    ! A closing bar keeps the field's trailing blanks through trim().
    fmt = '(' // trim(desc) // ',"|")'
    out = ''
    select case (desc(1:1))
    case ('i')
      read(val, *) iv
      write(out, fmt) iv
    case ('l')
      read(val, *) lv
      write(out, fmt) lv
    case default
      read(val, *) rv
      write(out, fmt) rv
    end select
    p = len_trim(out)
    write(2, '(a)') trim(desc) // char(9) // trim(val) // char(9) // '[' // out(1:p-1) // ']'
  end do
  close(1)
  close(2)

  open(3, file='lines.golden', status='replace')
  write(3, '(a)') '=== 1'
  write(3, '(a)') 'hello'
  write(3, '(a)') '=== 2'
  write(3, '(a)')
  write(3, '(a)') '=== 3'
  write(3, '(/)')
  write(3, '(a)') '=== 4'
  write(3, '(//)')
  write(3, '(a)') '=== 5'
  write(3, '(a/)') 'x'
  write(3, '(a)') '=== 6'
  write(3, '(/a)') 'x'
  write(3, '(a)') '=== 7'
  write(3, '(3x,a,99(i9,1x))') 'abc', (i, i = 1, 5)
  write(3, '(a)') '=== 8'
  write(3, '(2i5)') (i, i = 1, 5)
  write(3, '(a)') '=== 9'
  write(3, '(a,2(i3,1x))') 'n', (i, i = 1, 7)
  write(3, '(a)') '=== 10'
  write(3, '(i4,'' '')') 5
  write(3, '(a)') '=== 11'
  write(3, '(''# The profiles: '', I4)') 7
  write(3, '(a)') '=== 12'
  write(3, '(a10,999(f10.4))') 'row', 1.5d0, -2.25d0, 0.125d0
  write(3, '(a)') '=== 13'
  write(3, '(a,l8)') 'flag', .true.
  write(3, '(a)') '=== 14'
  write(3, '(a,5l8)') 'two', .false., .true.
  write(3, '(a)') '=== 15'
  write(3, '(1X,T6,I2,'','',I2,T26,F10.5,T54,F10.5)') 1, 2, 3.5d0, 4.5d0
  write(3, '(a)') '=== 16'
  write(3, '(3x,999(g14.4,1x))') 0.5d0, 12345.6d0, 1.0d-5
  write(3, '(a)') '=== 17'
  write(3, '(a4,3(a18))') 'ab', 'x', 'y', 'z'
  write(3, '(a)') '=== 18'
  write(3, '(a3,a8)') 'abcdef', 'ab'
  write(3, '(a)') '=== 19'
  write(3, '(a,i6/a)') 'one', 5, 'two'
  write(3, '(a)') '=== 20'
  write(3, '(2(a,2i10/))') 'a', 1, 2, 'b', 3, 4
  write(3, '(a)') '=== 21'
  write(3, '(5(a/))') 'a', 'b', 'c'
  write(3, '(a)') '=== 22'
  write(3, '(///a/a/)') 'x', 'y'
  write(3, '(a)') '=== 23'
  write(3, '(i3,2x,a15,2x,a)') 12, 'name', 'rest of it'
  write(3, '(a)') '=== 24'
  write(3, '( a,999i5)') 'x', 1, 2, 3
  write(3, '(a)') '=== 25'
  write(3, '(999(1x,l1))') .true., .false., .true.
  write(3, '(a)') '=== 26'
  write(3, '(I2,1X,A5,'': '',F8.4)') 3, 'CA', 1.25d0
  write(3, '(a)') '=== 27'
  write(3, '(2(i2,2(a1)))') 1, 'a', 'b', 2, 'c', 'd'
  write(3, '(a)') '=== 28'
  write(3, '(a,3(i2))') 'x', (i, i = 1, 8)
  write(3, '(a)') '=== 29'
  write(3, '(i2,2(i3),a2)') 1, 2, 3, 'ab', 4, 5, 'cd'
  write(3, '(a)') '=== 30'
  write(3, '(a,i4)') 'x'
  write(3, '(a)') '=== 31'
  write(3, '(a,3g20.5)') 'v', 1.0d0, -0.001d0, 1.0d6
  write(3, '(a)') '=== 32'
  write(3, '(i5)') 123456
  write(3, '(a)') '=== 33'
  write(3, '(''it''''s'',i2)') 7
  write(3, '(a)') '=== 34'
  write(3, '(a,2i10/2(a,l10/),a,i10/a,f10.2/a,f15.5/ 3(a,i10/))') &
    'p', 1, 2, 'q', .true., 'r', .false., 's', 3, 't', 4.5d0, 'u', 6.25d0, &
    'v', 7, 'w', 8, 'x', 9
  write(3, '(a)') '=== 35'
  write(3, '(/a,8(/a,2i10))') 'h', 'a', 1, 2, 'b', 3, 4
  write(3, '(a)') '=== 36'
  write(3, '(i4,1x,f5.3,1x,f5.3,1x,a1,1x,999(a1,a5,1x))') 9, 0.5d0, 1.0d0, 'H', 'x', 'ALA', 'y', 'GLY'
  write(3, '(a)') '=== 37'
  write(3, '(a,1x,999(a,1x))') 'first', 'b', 'c'
  write(3, '(a)') '=== 38'
  write(3, '(a,5x,a)') 'ab', 'cd'
  write(3, '(a)') '=== 39'
  write(3, '(4x,999i8)')
  write(3, '(a)') '=== 40'
  write(3, '(a,F16.4,2x,e12.4)') 'E=', -1234.56789d0, 6.02d23
  close(3)
end program gen_golden
